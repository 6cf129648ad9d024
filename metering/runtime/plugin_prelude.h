// Force-included (-include) ahead of every C++ source of the plug-in.
//
// libstdc++ declares its std::string, stream and locale templates as extern templates that it
// instantiates inside libstdc++.so; code calling them would allocate and release through the
// host's operator new / delete, uncounted and unmetered. With _GLIBCXX_EXTERN_TEMPLATE at 0
// (it has to be redefined after <bits/c++config.h>, which sets it unconditionally) every such
// template is instantiated in the plug-in itself, where its heap operations are counted and its
// blocks metered, and the version script keeps those copies local.
#pragma once

#include <bits/c++config.h>

#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
