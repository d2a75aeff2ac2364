// Edits of node lists such as an area's Downlinks value: addresses in full
// form separated by blanks, tabs or line feeds. The netmail robot and the
// link/unlink commands both edit lists through these two functions, so a list
// changed either way keeps one layout.
#ifndef ZORVIK_CORE_ADDRESS_LIST_H_
#define ZORVIK_CORE_ADDRESS_LIST_H_

#include <string>
#include <string_view>

namespace zorvik {

// The list, one blank, the address.
std::string AppendAddressToList(std::string_view list, std::string_view address);

// True when a word of the list (words are separated by blanks, tabs and line
// feeds) is address, letter case ignored, or names the same node:
// "2:240/10", "2:240/10.0" and "2:240/10@fidonet" are one node.
bool ContainsAddress(std::string_view list, std::string_view address);

// Removes the first word of the list that ContainsAddress would match,
// together with the blank right in front of it; a blank left at the start of
// the list goes too. A list without the address is returned unchanged.
std::string RemoveAddressFromList(std::string_view list, std::string_view address);

}  // namespace zorvik

#endif  // ZORVIK_CORE_ADDRESS_LIST_H_
