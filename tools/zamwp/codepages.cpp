#include "codepages.h"

namespace zamwp_cli {

const CodePage* FindCodePage(unsigned number) {
  for (const CodePage& page : kCodePages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

std::string CodePageList() {
  std::string list;
  for (std::size_t i = 0; i < kCodePages.size(); ++i) {
    if (i != 0) list += i + 1 == kCodePages.size() ? " or " : ", ";
    list += std::to_string(kCodePages[i].number);
  }
  return list;
}

}  // namespace zamwp_cli
