#include "programs_pane.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QLocale>
#include <algorithm>
#include <set>

#include "korvane/cloudlog/zlib_codec.h"
#include "korvane/rtl/hex.h"
#include "korvane/rtl/utf.h"
#include "table_cells.h"
#include "text_limits.h"

namespace vrid {

using namespace cloudlog;

namespace {

// Sorting stays off, as Qt leaves it by default. The programs table depends on that: row i must
// show the program of FRowKeys[i].
QTableWidget* NewTable(const QStringList& headers, QWidget* parent) {
  auto* t = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  t->setHorizontalHeaderLabels(headers);
  t->verticalHeader()->hide();
  t->horizontalHeader()->setStretchLastSection(true);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setSelectionBehavior(QAbstractItemView::SelectRows);
  return t;
}

QString IdentityHex(const TBytes& identity) {
  std::string s;
  rtl::AppendHexBytes(s, identity, rtl::THexCase::Lower);
  return QString::fromStdString(s);
}

// Divisions round down, so 119 seconds reads "1 min ago". A time in the future, as after a clock
// change, counts as 0 seconds.
QString Ago(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  if (seconds < 60) return QObject::tr("%1 s ago").arg(seconds);
  if (seconds < 3600) return QObject::tr("%1 min ago").arg(seconds / 60);
  if (seconds < 86400) return QObject::tr("%1 h ago").arg(seconds / 3600);
  return QObject::tr("%1 d ago").arg(seconds / 86400);
}

// Takes microseconds and gives an empty text for zero or less. For 5,000,000 with the clock at
// 65,000 ms, the difference is 65,000 - 5,000 = 60,000 ms, or 60 s, shown as "1 min ago".
QString LastHeardText(int64_t lastHeardUs) {
  if (lastHeardUs <= 0) return {};
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(lastHeardUs / 1000).toLocalTime();
  const int64_t ago = (QDateTime::currentMSecsSinceEpoch() - lastHeardUs / 1000) / 1000;
  return at.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) + " (" + Ago(ago) + ")";
}

QString AliveText(TProgramsPane::TAlive a) {
  switch (a) {
    case TProgramsPane::TAlive::NotAsked: return QObject::tr("not asked");
    case TProgramsPane::TAlive::Asking: return QObject::tr("asking...");
    case TProgramsPane::TAlive::Yes: return QObject::tr("yes");
    case TProgramsPane::TAlive::NoAnswer: return QObject::tr("no answer");
  }
  return {};
}

QString CommandName(int32_t code) {
  switch (code) {
    case LOG_FORMAT_ALIVE: return QObject::tr("alive");
    case LOG_FORMAT_REQINIT: return QObject::tr("information");
    case LOG_FORMAT_LIVE_WATCHES: return QObject::tr("watches");
    case LOG_FORMAT_MEMORY_USAGE: return QObject::tr("memory usage");
    case LOG_FORMAT_QE5: return QObject::tr("command");
    case LOG_FORMAT_CLASS_LOGGERS: return QObject::tr("class list");
    case LOG_FORMAT_SET_CLASS_LOGGER: return QObject::tr("class setting");
    default: return QString::number(code);
  }
}

}  // namespace

TProgramsPane::TProgramsPane(TSend send, QWidget* parent) : QWidget(parent), FSend(std::move(send)) {
  FPrograms = NewTable({tr("Application"), tr("Host"), tr("Broker"), tr("Service"), tr("Identity"), tr("Process"), tr("Last heard"),
                        tr("Alive"), tr("Lost")},
                       this);
  FPrograms->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* buttons = new QHBoxLayout;
  AddButton(tr("Alive"), LOG_FORMAT_ALIVE);
  AddButton(tr("Information"), LOG_FORMAT_REQINIT);
  AddButton(tr("Watches"), LOG_FORMAT_LIVE_WATCHES);
  AddButton(tr("Memory usage"), LOG_FORMAT_MEMORY_USAGE);
  AddButton(tr("Classes"), LOG_FORMAT_CLASS_LOGGERS);
  for (int32_t code : {LOG_FORMAT_ALIVE, LOG_FORMAT_REQINIT, LOG_FORMAT_LIVE_WATCHES, LOG_FORMAT_MEMORY_USAGE,
                       LOG_FORMAT_CLASS_LOGGERS})
    buttons->addWidget(FButtons[code]);
  buttons->addStretch();

  FCommand = new QLineEdit(this);
  FCommand->setPlaceholderText(tr("Command for the selected program; Enter sends it"));
  auto* commandRow = new QHBoxLayout;
  commandRow->addWidget(FCommand, 1);
  commandRow->addWidget(AddButton(tr("Send"), LOG_FORMAT_QE5));
  FReply = new QPlainTextEdit(this);
  FReply->setReadOnly(true);
  FReply->setPlaceholderText(tr("The command's reply"));
  FReply->setMaximumHeight(120);
  FStatus = new QLabel(this);

  FTabs = new QTabWidget(this);
  FFacts = NewTable({tr("Fact"), tr("Value")}, FTabs);
  auto* memoryPage = new QWidget(FTabs);
  FAllocated = new QLabel(memoryPage);
  FMemory = NewTable({tr("Class"), tr("Handle"), tr("Instances"), tr("Captions")}, memoryPage);
  auto* memoryLayout = new QVBoxLayout(memoryPage);
  memoryLayout->setContentsMargins(0, 0, 0, 0);
  memoryLayout->addWidget(FAllocated);
  memoryLayout->addWidget(FMemory, 1);
  FTabs->addTab(FFacts, tr("Information"));
  FTabs->addTab(memoryPage, tr("Memory usage"));
  FClasses = new TClassSwitches([this](const TClassSwitch& s) { Send(LOG_FORMAT_SET_CLASS_LOGGER, ClassSwitchArgs(s)); }, FTabs);
  FTabs->addTab(FClasses, tr("Classes"));

  auto* lower = new QWidget(this);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  lowerLayout->addLayout(buttons);
  lowerLayout->addLayout(commandRow);
  lowerLayout->addWidget(FReply);
  lowerLayout->addWidget(FStatus);
  lowerLayout->addWidget(FTabs, 1);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(FPrograms);
  split->addWidget(lower);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(split);

  connect(FButtons[LOG_FORMAT_ALIVE], &QAbstractButton::clicked, this, [this] { Send(LOG_FORMAT_ALIVE); });
  connect(FButtons[LOG_FORMAT_REQINIT], &QAbstractButton::clicked, this, [this] { Send(LOG_FORMAT_REQINIT); });
  connect(FButtons[LOG_FORMAT_LIVE_WATCHES], &QAbstractButton::clicked, this, [this] { Send(LOG_FORMAT_LIVE_WATCHES); });
  connect(FButtons[LOG_FORMAT_MEMORY_USAGE], &QAbstractButton::clicked, this, [this] { Send(LOG_FORMAT_MEMORY_USAGE); });
  connect(FButtons[LOG_FORMAT_CLASS_LOGGERS], &QAbstractButton::clicked, this, [this] {
    Send(LOG_FORMAT_CLASS_LOGGERS);
    FTabs->setCurrentWidget(FClasses);
  });
  connect(FButtons[LOG_FORMAT_QE5], &QAbstractButton::clicked, this, &TProgramsPane::SendCommandText);
  connect(FCommand, &QLineEdit::returnPressed, this, &TProgramsPane::SendCommandText);
  connect(FPrograms, &QTableWidget::itemSelectionChanged, this, [this] {
    ShowSelected();
    UpdateButtons();
  });
  UpdateButtons();
}

QAbstractButton* TProgramsPane::AddButton(const QString& text, int32_t code) {
  auto* b = new QPushButton(text, this);
  FButtons[code] = b;
  return b;
}

QAbstractButton* TProgramsPane::Button(int32_t commandCode) {
  auto it = FButtons.find(commandCode);
  return it == FButtons.end() ? nullptr : it->second;
}

QLineEdit* TProgramsPane::CommandText() { return FCommand; }

int TProgramsPane::RowOf(const std::string& key) const {
  for (size_t i = 0; i < FRowKeys.size(); ++i)
    if (FRowKeys[i] == key) return static_cast<int>(i);
  return -1;
}

// Empty when nothing is selected. The bounds check keeps a row that has no entry in FRowKeys from
// being read.
std::string TProgramsPane::SelectedKey() const {
  const QList<QTableWidgetItem*> selected = FPrograms->selectedItems();
  if (selected.isEmpty()) return {};
  const int row = selected.front()->row();
  return row >= 0 && static_cast<size_t>(row) < FRowKeys.size() ? FRowKeys[static_cast<size_t>(row)] : std::string();
}

// Reads the selection back, so true means the row really became the selected one, not just that
// the key was found.
bool TProgramsPane::SelectProgram(const std::string& key) {
  const int row = RowOf(key);
  if (row < 0) return false;
  FPrograms->selectRow(row);
  return SelectedKey() == key;
}

std::string TProgramsPane::HostOf(const std::string& key) const {
  auto it = FState.find(key);
  return it == FState.end() ? std::string() : it->second.Host;
}

TProgramsPane::TAlive TProgramsPane::AliveOf(const std::string& key) const {
  auto it = FState.find(key);
  return it == FState.end() ? TAlive::NotAsked : it->second.Alive;
}

// ---- the table ------------------------------------------------------------------------

namespace {

QString LostText(uint64_t lost) {
  return lost ? QObject::tr("%1 records lost").arg(QLocale().toString(static_cast<qulonglong>(lost))) : QString();
}

// A program's facts as the pane keeps them: as many as its table shows, each cut.
TFacts KeptFacts(TFacts facts) {
  if (facts.size() > MaxShownTableRows) facts.resize(MaxShownTableRows);
  for (auto& [key, value] : facts) {
    if (key.size() > MaxNameBytes) key = CutToBytes(key, MaxNameBytes);
    if (value.size() > MaxKeptTextBytes) value = CutToBytes(value, MaxKeptTextBytes);
  }
  return facts;
}

int64_t NowUs() { return QDateTime::currentMSecsSinceEpoch() * 1000; }

}  // namespace

void TProgramsPane::SetCell(int row, int column, const QString& text, bool red) {
  QTableWidgetItem* item = FPrograms->item(row, column);
  if (!item) {
    item = ReadOnlyCell(text);
    FPrograms->setItem(row, column, item);
  } else if (item->text() != text) {
    item->setText(text);
  }
  const QBrush wanted = red ? QBrush(Qt::red) : QBrush();
  if (item->foreground() != wanted) item->setForeground(wanted);
}

void TProgramsPane::FillRow(int row, const TProgram& p) {
  const logview::TClientSeen& s = p.Seen;
  SetCell(row, ColApp, ShownText(s.AppName));
  SetCell(row, ColHost, ShownText(p.Host));
  SetCell(row, ColService, ShownText(s.Service));
  SetCell(row, ColIdentity, IdentityHex(s.Identity));
  SetCell(row, ColProcess, QString::number(s.ProcessId));
  SetCell(row, ColLastHeard, LastHeardText(s.LastHeardUs));
  SetCell(row, ColAlive, AliveText(p.Alive), p.Alive == TAlive::NoAnswer);
  SetCell(row, ColLost, LostText(s.Lost), s.Lost > 0);
  SetCell(row, ColBroker, ShownText(p.Broker.empty() ? FOwnBroker : p.Broker));
}

// Does nothing for a program without a row, such as one whose reply came before the list named it.
void TProgramsPane::RefreshRow(const std::string& key) {
  const int row = RowOf(key);
  auto it = FState.find(key);
  if (row >= 0 && it != FState.end()) FillRow(row, it->second);
}

std::vector<const logview::TClientSeen*> TProgramsPane::Listed(const std::vector<logview::TClientSeen>& seen) {
  const int64_t cutoff = NowUs() - std::chrono::duration_cast<std::chrono::microseconds>(ForgetAfter).count();
  std::vector<const logview::TClientSeen*> listed;
  for (const auto& s : seen)
    if (s.LastHeardUs >= cutoff) listed.push_back(&s);
  if (listed.size() > MaxPrograms) {
    std::nth_element(listed.begin(), listed.begin() + MaxPrograms, listed.end(),
                     [](auto* a, auto* b) { return a->LastHeardUs > b->LastHeardUs; });
    listed.resize(MaxPrograms);
  }
  std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->Key < b->Key; });
  return listed;
}

// Both lists are in key order: one walk removes the rows of programs gone and inserts the
// new ones in place, so that rows that stay are neither moved nor rewritten.
void TProgramsPane::ReplaceRows(const std::vector<const logview::TClientSeen*>& listed) {
  size_t row = 0;
  for (const logview::TClientSeen* s : listed) {
    while (row < FRowKeys.size() && FRowKeys[row] < s->Key) {
      FState.erase(FRowKeys[row]);
      FRowKeys.erase(FRowKeys.begin() + static_cast<std::ptrdiff_t>(row));
      FPrograms->removeRow(static_cast<int>(row));
    }
    if (row == FRowKeys.size() || FRowKeys[row] != s->Key) {
      FRowKeys.insert(FRowKeys.begin() + static_cast<std::ptrdiff_t>(row), s->Key);
      FPrograms->insertRow(static_cast<int>(row));
    }
    TProgram& p = FState[s->Key];
    p.Seen = *s;
    if (auto remote = FRemote.find(s->Key); remote != FRemote.end() && FRemoteRows.count(s->Key)) {
      p.Broker = remote->second.Broker;
      p.Host = remote->second.Host;
    }
    FillRow(static_cast<int>(row), p);
    ++row;
  }
  while (FRowKeys.size() > row) {
    FState.erase(FRowKeys.back());
    FRowKeys.pop_back();
    FPrograms->removeRow(static_cast<int>(FRowKeys.size()));
  }
  // Replies of programs not (or no longer) listed are not kept either.
  if (FState.size() > FRowKeys.size()) {
    const std::set<std::string> shown(FRowKeys.begin(), FRowKeys.end());
    for (auto it = FState.begin(); it != FState.end();) it = shown.count(it->first) ? std::next(it) : FState.erase(it);
  }
}

std::string TProgramsPane::RemoteKey(int32_t brokerId, const std::string& app, uint32_t processId, double clientId) {
  return "broker " + std::to_string(brokerId) + "/" + app + "/" + std::to_string(processId) + "/" +
         QString::number(clientId, 'g', 17).toStdString();
}

void TProgramsPane::UpdateRemotePrograms(const std::vector<TRemoteProgram>& seen) {
  for (const TRemoteProgram& r : seen) {
    auto [it, added] = FRemote.try_emplace(r.Seen.Key, r);
    if (added) continue;
    TRemoteProgram& kept = it->second;
    kept.Seen.LastHeardUs = std::max(kept.Seen.LastHeardUs, r.Seen.LastHeardUs);
    kept.Seen.Records += r.Seen.Records;
    kept.Seen.Lost += r.Seen.Lost;
    if (!r.Host.empty()) kept.Host = r.Host;
    kept.Broker = r.Broker;
  }
  // Bounded as the listed rows are: the least recently heard go first.
  const int64_t cutoff = NowUs() - std::chrono::duration_cast<std::chrono::microseconds>(ForgetAfter).count();
  std::erase_if(FRemote, [&](const auto& e) { return e.second.Seen.LastHeardUs < cutoff; });
  while (FRemote.size() > MaxPrograms)
    FRemote.erase(std::min_element(FRemote.begin(), FRemote.end(), [](const auto& a, const auto& b) {
      return a.second.Seen.LastHeardUs < b.second.Seen.LastHeardUs;
    }));
  RefreshTimes();
}

void TProgramsPane::UpdatePrograms(const std::vector<logview::TClientSeen>& own) {
  const std::string selected = SelectedKey();
  // This broker's programs and the other brokers' in one list; a key both have is ours.
  std::vector<logview::TClientSeen> seen = own;
  std::set<std::string> ownKeys;
  for (const auto& s : own) ownKeys.insert(s.Key);
  FRemoteRows.clear();
  for (const auto& [key, r] : FRemote)
    if (!ownKeys.count(key)) {
      seen.push_back(r.Seen);
      FRemoteRows.insert(key);
    }
  {
    const QSignalBlocker quiet(FPrograms);  // the selection is put back below
    ReplaceRows(Listed(seen));
    const int row = RowOf(selected);
    if (row < 0) FPrograms->clearSelection();
    else if (SelectedKey() != selected) FPrograms->selectRow(row);
  }
  if (SelectedKey() != selected) ShowSelected();
  UpdateButtons();
}

void TProgramsPane::RefreshTimes() {
  std::vector<logview::TClientSeen> seen;
  seen.reserve(FRowKeys.size());
  for (const std::string& key : FRowKeys)
    if (!FRemoteRows.count(key)) seen.push_back(FState[key].Seen);
  UpdatePrograms(seen);
}

void TProgramsPane::UpdateButtons() {
  // Another broker's program takes no command from here.
  const std::string key = SelectedKey();
  const bool any = !key.empty() && !IsRemote(key);
  for (auto& [code, button] : FButtons) button->setEnabled(any);
}

// What the selected program last answered.
void TProgramsPane::ShowSelected() {
  auto it = FState.find(SelectedKey());
  const TProgram* p = it == FState.end() ? nullptr : &it->second;
  FFacts->setRowCount(0);
  FMemory->setRowCount(0);
  FAllocated->clear();
  FReply->clear();
  FClasses->Clear();
  if (!p) return;
  if (!p->Classes.empty()) FClasses->Show(p->Classes);
  if (!p->ClassesProblem.empty()) FClasses->ShowProblem(ShownText(p->ClassesProblem));
  FillFactsTable(*FFacts, p->Facts, MaxShownTableRows);
  if (p->Memory.Kind == TDetails::TKind::MemoryUsage) {
    FAllocated->setText(tr("Allocated: %1 bytes").arg(p->Memory.AllocatedBytes));
    FillMemoryTable(*FMemory, p->Memory.Classes, MaxShownTableRows);
  } else if (p->Memory.Kind == TDetails::TKind::Error) {
    FAllocated->setText(tr("The memory usage reply could not be decoded: %1").arg(ShownText(p->Memory.Text)));
  }
  if (p->HasCommandReply) FReply->setPlainText(ShownText(p->CommandReply));
}

// ---- commands and replies ---------------------------------------------------------------

void TProgramsPane::Send(int32_t code, TBytes args) {
  const std::string key = SelectedKey();
  if (key.empty() || !FSend) return;
  TProgram& p = FState[key];
  if (IsRemote(key)) {
    FStatus->setText(tr("%1 sends to another broker (%2): commands go through that broker")
                         .arg(ShownText(p.Seen.AppName), ShownText(p.Broker)));
    return;
  }
  const bool sent = FSend(key, logview::TViewCommand{code, std::move(args)});
  FStatus->setText(sent ? tr("Sent %1 to %2").arg(CommandName(code), ShownText(p.Seen.AppName))
                        : tr("Could not send %1: %2 is not known to the broker").arg(CommandName(code), ShownText(p.Seen.AppName)));
  if (code != LOG_FORMAT_ALIVE) return;
  p.Alive = sent ? TAlive::Asking : TAlive::NoAnswer;
  p.AliveAsk = ++FAsks;
  RefreshRow(key);
  if (sent)
    QTimer::singleShot(FAliveTimeout, this, [this, key, ask = p.AliveAsk] { AliveTimedOut(key, ask); });
}

void TProgramsPane::SendCommandText() {
  const std::string text = FCommand->text().toStdString();
  if (text.empty()) return;
  // The text goes out compressed, the same form DecodeDetails expects in replies of this format.
  Send(LOG_FORMAT_QE5, ZCompress(text));
  FCommand->selectAll();
}

// Acts only if the program is still being asked and this was the latest question; an answer in
// between has already changed the state to Yes.
void TProgramsPane::AliveTimedOut(const std::string& key, uint64_t ask) {
  auto it = FState.find(key);
  if (it == FState.end() || it->second.Alive != TAlive::Asking || it->second.AliveAsk != ask) return;
  it->second.Alive = TAlive::NoAnswer;
  RefreshRow(key);
}

void TProgramsPane::Reply(const std::string& key, const TLogMessageProtocol& reply) {
  TProgram& p = FState[key];
  if (p.Seen.Key.empty()) {  // a reply before the list named the program
    p.Seen.Key = key;
    p.Seen.AppName = reply.AppName;
    p.Seen.ProcessId = reply.ProcessId;
  }
  switch (reply.DataFormat) {
    case LOG_FORMAT_ALIVE:
      p.Alive = TAlive::Yes;
      break;
    case LOG_FORMAT_REQINIT:
      p.Facts = KeptFacts(InfoFacts(std::string(reply.Data.begin(), reply.Data.end())));
      p.Host = HostFromFacts(p.Facts);
      break;
    case LOG_FORMAT_MEMORY_USAGE:
      p.Memory = DecodeDetails(reply);
      break;
    case LOG_FORMAT_CLASS_LOGGERS:
    case LOG_FORMAT_SET_CLASS_LOGGER: {
      std::vector<TClassSwitch> classes;
      std::string error;
      if (ParseClassSwitches(reply.Data, classes, error)) {
        p.Classes = std::move(classes);
        p.ClassesProblem.clear();
      } else {
        p.ClassesProblem = error;
      }
      break;
    }
    case LOG_FORMAT_QE5: {
      const TDetails d = DecodeDetails(reply);
      p.CommandReply = d.Kind == TDetails::TKind::Text ? d.Text : vrid::DataText(d);
      p.HasCommandReply = true;
      break;
    }
    case LOG_FORMAT_LIVE_WATCHES: {
      TLogLiveWatchesProtocol watches;
      try {
        Decode(reply.Data, watches);
      } catch (const std::exception& e) {
        FStatus->setText(tr("A watches reply of %1 could not be decoded: %2").arg(ShownText(p.Seen.AppName), ShownText(e.what())));
        return;
      }
      if (FOnWatches) FOnWatches(key, p.Seen.AppName, watches);
      return;
    }
    default:
      return;
  }
  RefreshRow(key);
  if (SelectedKey() == key) ShowSelected();
}

}  // namespace vrid
