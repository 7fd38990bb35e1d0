#pragma once
// TCloudLogger declared without its definition (cloud_logger.h), for headers that only
// hold or pass a pointer to the client: the client's body and the joined form it is made
// as (rtl::TJoined, thread.h). Declarations only: no ownership, threading or failure of
// its own.
#pragma GCC visibility push(default)  // what a shared build exports

namespace rtl {
template <class T>
class TJoined;
}

namespace cloudlog {
class TCloudLoggerBody;
using TCloudLogger = rtl::TJoined<TCloudLoggerBody>;
}  // namespace cloudlog

#pragma GCC visibility pop
