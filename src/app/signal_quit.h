#pragma once
// SIGINT and SIGTERM end the event loop like closing the window does, so the modules
// still shut down in order.
#include <memory>

namespace app {

class TSignalQuit {
 public:
  // Installs the handlers; needs the Qt application object. One instance at a time.
  TSignalQuit();
  ~TSignalQuit();  // puts the previous handlers back
  TSignalQuit(const TSignalQuit&) = delete;
  TSignalQuit& operator=(const TSignalQuit&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> d;
};

}  // namespace app
