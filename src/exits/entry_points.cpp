// The four functions that the workbench calls by name.
#include "zamwp/zamwp.h"

#include <array>

#include "exits/runs.h"

extern "C" {

// Wraps the two conversion runs for the workbench, reducing their result codes to 1 for success
// and 0 for failure. The forward call writes tagged text to a temporary path it hands back; the
// backward call works that path out afresh from the document path, so nothing is kept between
// calls. The other two convert nothing and report 1.
ZAMWP_API uint32_t ZAMWP_CALL ZAMPRESEG2(uint32_t, uint32_t, uint32_t, const char* documentPath, char* tempPath,
                                         uint16_t* zeroOut, ZAMWP_WINDOW progressWindow, uint16_t* stopFlag) {
  if (zeroOut != nullptr) *zeroOut = 0;
  if (documentPath == nullptr || tempPath == nullptr) return 0;
  // No size comes with tempPath, so the caller's buffer must hold WP_PATH_SIZE bytes. The name is
  // cut at its first dot: "a.b.doc" gives "a.$$$".
  std::uint16_t rc = WpMakeTempPath(documentPath, tempPath, WP_PATH_SIZE);
  if (rc != WP_RC_OK) {
    // A failed WpMakeTempPath leaves the buffer unwritten, so the caller's old bytes would
    // otherwise pass for a path.
    tempPath[0] = '\0';
    return 0;
  }
  rc = WpForwardRun(documentPath, tempPath, static_cast<HWND>(progressWindow), stopFlag);
  return rc == WP_RC_OK ? 1 : 0;
}

ZAMWP_API uint16_t ZAMWP_CALL ZAMPOSTSEG(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 1; }

ZAMWP_API uint16_t ZAMWP_CALL ZAMPREUNSEG(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                          uint16_t* zeroOut) {
  if (zeroOut != nullptr) *zeroOut = 0;
  return 1;
}

ZAMWP_API uint32_t ZAMWP_CALL ZAMPOSTUNSEG2(uint32_t, uint32_t, uint32_t, const char* documentPath, uint32_t,
                                            uint16_t* stopFlag) {
  if (documentPath == nullptr) return 0;
  std::array<char, WP_PATH_SIZE> tempPath{};
  if (WpMakeTempPath(documentPath, tempPath.data(), tempPath.size()) != WP_RC_OK) return 0;
  // On success the run has deleted the document and moved the temporary file to its path, so the
  // caller needs no second path.
  const std::uint16_t rc = WpBackwardRun(documentPath, tempPath.data(), stopFlag);
  return rc == WP_RC_OK ? 1 : 0;
}

}  // extern "C"
