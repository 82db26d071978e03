/*
 * One pass over kCodePages finds an entry by number; another joins the numbers whose table flag
 * matches into a phrase, in array order, with commas and a final "or".
 */
#include "codepages.h"

#include <vector>

namespace zamwp_cli {

const CodePage* FindCodePage(unsigned number) {
  for (const CodePage& page : kCodePages) {
    if (page.number == number) return &page;
  }
  return nullptr;
}

std::string CodePageList(bool table) {
  std::vector<unsigned> numbers;
  for (const CodePage& page : kCodePages) {
    if (page.table == table) numbers.push_back(page.number);
  }
  std::string list;
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i != 0) list += i + 1 == numbers.size() ? " or " : ", ";
    list += std::to_string(numbers[i]);
  }
  return list;
}

}  // namespace zamwp_cli
