#pragma once
// The class loggers of one running program as a table: class name, a check box for its
// switch and a level per class. Filled from the program's answer to the class-logger
// command; a change the user makes is handed on as the setting to send (the program
// answers with the new list, which fills the table again).
//
// Ownership: a Qt widget owned by its parent. Threading: GUI thread. Failure: an answer that
// is no class list (or the program's refusal) is shown as text in the table's place holder
// line; nothing throws. At most MaxShownClasses classes are shown.
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "korvane/cloudlog/wire_types.h"

class QLabel;
class QTableWidget;

namespace vrid {

struct TClassSwitch {
  std::string Class;
  bool On = true;
  std::string Level;  // "debug", "info", "warn" or "error"
};

inline constexpr size_t MaxShownClasses = 5000;

// Reads the program's answer ({"classes": [...]} or {"error": TEXT}); false with `error`.
bool ParseClassSwitches(const cloudlog::TBytes& reply, std::vector<TClassSwitch>& classes, std::string& error);
// The command argument that sets one class: {"class", "on", "level"}.
cloudlog::TBytes ClassSwitchArgs(const TClassSwitch& s);

class TClassSwitches : public QWidget {
  Q_OBJECT
 public:
  using TOnChange = std::function<void(const TClassSwitch&)>;
  explicit TClassSwitches(TOnChange onChange, QWidget* parent = nullptr);

  void Show(const std::vector<TClassSwitch>& classes);
  void ShowProblem(const QString& text);
  void Clear();
  QTableWidget* Table() const { return FTable; }

 private:
  void Changed(int row);

  TOnChange FOnChange;
  std::vector<TClassSwitch> FShown;
  QTableWidget* FTable;
  QLabel* FNote;
  bool FFilling = false;
};

}  // namespace vrid
