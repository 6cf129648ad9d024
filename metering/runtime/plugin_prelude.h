// Force-included (-include) ahead of every C++ source of the plug-in.
//
// libstdc++ declares its std::string, stream and locale templates as extern templates that it
// instantiates inside libstdc++.so; code calling them would allocate and release through the
// host's operator new / delete, uncounted and unmetered. With _GLIBCXX_EXTERN_TEMPLATE at 0
// (it has to be redefined after <bits/c++config.h>, which sets it unconditionally) every such
// template is instantiated in the plug-in itself, where its heap operations are counted and its
// blocks metered, and the version script keeps those copies local.
//
// Measured with this toolchain (C++20, libstdc++ 12): std::string is no extern template in C++20
// anyway (a 100+100-character concatenation balances with or without the prelude; built as C++17
// without it, the current count ends at -603). Streams are: without the prelude their buffers
// are allocated inside libstdc++ and released here (an ostringstream left the current count at
// -513), and with it the locale facets' ids are the plug-in's own local copies, so formatting a
// number through a stream fails. The plug-in therefore uses no streams (tests/memory checks its
// imports).
#pragma once

#include <bits/c++config.h>

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
