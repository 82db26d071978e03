// The cases that the Windows driver and its Linux twin both run on the same
// documents. Each side supplies the entry points and the host's records; the
// cases write what they got into one folder per side, and the two folders
// must be identical byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zamwp/zamwp.h"

namespace zw {

using PresegFn = uint32_t(ZAMWP_CALL*)(uint32_t, uint32_t, uint32_t, const char*, char*, uint16_t*, ZAMWP_WINDOW,
                                       uint16_t*);
using PostsegFn = uint16_t(ZAMWP_CALL*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t);
using PreunsegFn = uint16_t(ZAMWP_CALL*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint16_t*);
using PostunsegFn = uint32_t(ZAMWP_CALL*)(uint32_t, uint32_t, uint32_t, const char*, uint32_t, uint16_t*);

struct HostMessageRecord {
  unsigned number;
  std::string insert;
  bool argumentsAsExpected;  // message type 0, one insert, error type 2
};

struct Host {
  PresegFn preseg = nullptr;
  PostsegFn postseg = nullptr;
  PreunsegFn preunseg = nullptr;
  PostunsegFn postunseg = nullptr;
  // The keyboard code page the library sees.
  unsigned codePage = 0;
  // The progress window handed to ZAMPRESEG2.
  ZAMWP_WINDOW window = nullptr;
  void* user = nullptr;
  // The host sets *stopFlag at its next message dispatch (null: never).
  void (*armStop)(void* user, uint16_t* stopFlag) = nullptr;
  // Takes what arrived since the last call.
  std::vector<unsigned> (*takeProgress)(void* user) = nullptr;
  std::vector<HostMessageRecord> (*takeMessages)(void* user) = nullptr;
};

// Runs every case on the inputs listed in inDir/documents.txt (documents,
// and tagged texts whose names end in ".tag", which go backward only) and
// writes the report and the output files into outDir. Paths are given in
// the form the library is to see them. Returns 0 when every case
// could be carried out (the results themselves are for the comparison).
int RunScenarios(const Host& host, const std::string& inDir, const std::string& outDir);

}  // namespace zw
