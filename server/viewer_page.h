#pragma once
// The browser viewer page (viewer.html), compiled into the program so that
// the server needs no files at run time.

#include <string_view>

namespace tolvo {

std::string_view viewer_page_html();

}  // namespace tolvo
