#pragma once
// The program's version, without Qt, for the tools that do not link it.
// Thread: any.

namespace tolvo {

inline constexpr const char* VERSION = "0.9.7";

}  // namespace tolvo
