#pragma once
// TWatch declared without its definition (watch.h), for headers that only hold or pass a
// pointer to the watches thread: its body and the joined form it is made as (rtl::TJoined,
// thread.h). Declarations only: no ownership, threading or failure of its own.
#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {
template <class T>
class TJoined;
}

namespace applog {
class TWatchBody;
using TWatch = rtl::TJoined<TWatchBody>;
}  // namespace applog

#pragma GCC visibility pop
