// The three commands of the tool. Each converts its files one after the
// other, reports every failure, and returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "session.h"

namespace zamwp_cli {

struct Request {
  Options options;
  std::vector<std::string> files;
  std::string output;  // -o; empty when not given
};

int ToText(const Request& request);
int ToDoc(const Request& request);
int RoundTrip(const Request& request);

}  // namespace zamwp_cli
