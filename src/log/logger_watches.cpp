// tLogTest: the logger's own watch lines and its answer to the viewer's live-watches
// request.
#include "korvane/cloudlog/watch_messages.h"
#include "korvane/log/log_globals.h"
#include "korvane/log/logger.h"
#include "korvane/log/watch.h"
#include "korvane/rtl/float_text.h"

namespace applog {

// One line is kept per name: a known name is overwritten in place and keeps its position, a new
// one is appended.
void tLogTest::W(const std::string& aname, const std::string& aval) {
  std::string line = aname + "=" + aval;
  int i = watches->IndexOfName(aname);
  if (i < 0) watches->Add(line);
  else watches->Put(i, line);
}

// The explicit std::string matters: a bare literal would convert to bool before std::string, and
// this overload would call itself without end.
void tLogTest::W(const std::string& aname, bool aval) { W(aname, std::string(aval ? "True" : "False")); }
void tLogTest::W(const std::string& aname, int32_t aval) { W(aname, std::to_string(aval)); }
void tLogTest::W(const std::string& aname, double aval) { W(aname, rtl::FloatToStr(aval)); }

void tLogTest::SetEnableWatches(bool value) {
  fEnableWatches = value;
  auto& mm = rtl::TMessageManager::DefaultManager();
  // The old subscription goes first, so switching on twice leaves a single handler. Zero means not
  // subscribed.
  if (fLiveWatchesSubscription) {
    mm.Unsubscribe(fLiveWatchesSubscription);
    fLiveWatchesSubscription = 0;
  }
  if (value)
    fLiveWatchesSubscription = mm.Subscribe<cloudlog::TLiveWatchesMessage>(
        [this](const void* sender, cloudlog::TLiveWatchesMessage& m) { HandleLiveWatches(sender, m); });
}

void tLogTest::HandleLiveWatches(const void*, rtl::TMessageBase& M) {
  auto* msg = dynamic_cast<cloudlog::TLiveWatchesMessage*>(&M);
  TWatch* w = wm();
  // The request stays unanswered while the logger is off or the watches thread has not been
  // started.
  if (!msg || !Enabled() || !w || !w->Started()) return;
  // The handler receives the list that W fills, while the lines added to the answer come from the
  // snapshot below.
  if (onWatches) onWatches(*watches);
  // Working on a copy keeps the watches' lock free while the message is filled.
  for (const auto& [name, value] : w->AllValuesSnapshot()) msg->Add(name, value, cloudlog::TWatchAlign::Left);
}

}  // namespace applog
