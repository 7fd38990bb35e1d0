#include "class_switches.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace vrid {

namespace {

using nlohmann::json;

const char* const LevelNames[] = {"debug", "info", "warn", "error"};

QString Shown(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

bool ParseClassSwitches(const cloudlog::TBytes& reply, std::vector<TClassSwitch>& classes, std::string& error) {
  classes.clear();
  // nlohmann's parser keeps its own stack, so a deep answer costs no recursion.
  const json o = json::parse(reply.begin(), reply.end(), nullptr, false);
  if (o.is_discarded() || !o.is_object()) {
    error = "the answer is not a class list";
    return false;
  }
  if (auto e = o.find("error"); e != o.end()) {
    error = e->is_string() ? e->get<std::string>() : "the program refused the setting";
    return false;
  }
  auto list = o.find("classes");
  if (list == o.end() || !list->is_array()) {
    error = "the answer is not a class list";
    return false;
  }
  for (const json& c : *list) {
    if (classes.size() >= MaxShownClasses) break;
    if (!c.is_object() || !c.contains("class") || !c["class"].is_string()) continue;
    TClassSwitch s;
    s.Class = c["class"].get<std::string>();
    s.On = !c.contains("on") || !c["on"].is_boolean() || c["on"].get<bool>();
    s.Level = c.contains("level") && c["level"].is_string() ? c["level"].get<std::string>() : "debug";
    classes.push_back(std::move(s));
  }
  return true;
}

cloudlog::TBytes ClassSwitchArgs(const TClassSwitch& s) {
  const std::string text =
      json{{"class", s.Class}, {"on", s.On}, {"level", s.Level}}.dump(-1, ' ', false, json::error_handler_t::replace);
  return cloudlog::TBytes(text.begin(), text.end());
}

TClassSwitches::TClassSwitches(TOnChange onChange, QWidget* parent) : QWidget(parent), FOnChange(std::move(onChange)) {
  FNote = new QLabel(tr("Press Classes to list the selected program's class loggers"), this);
  FTable = new QTableWidget(0, 3, this);
  FTable->setHorizontalHeaderLabels({tr("Class"), tr("On"), tr("Lowest level")});
  FTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  FTable->verticalHeader()->hide();
  FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(FNote);
  layout->addWidget(FTable, 1);
  connect(FTable, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (item->column() == 1) Changed(item->row());
  });
}

void TClassSwitches::Show(const std::vector<TClassSwitch>& classes) {
  FFilling = true;
  FShown = classes;
  FTable->setRowCount(static_cast<int>(classes.size()));
  for (int row = 0; row < static_cast<int>(classes.size()); ++row) {
    const TClassSwitch& s = classes[static_cast<size_t>(row)];
    auto* name = new QTableWidgetItem(Shown(s.Class));
    FTable->setItem(row, 0, name);
    auto* on = new QTableWidgetItem;
    on->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    on->setCheckState(s.On ? Qt::Checked : Qt::Unchecked);
    FTable->setItem(row, 1, on);
    auto* level = new QComboBox(FTable);
    for (const char* l : LevelNames) level->addItem(QString::fromLatin1(l));
    level->setCurrentText(Shown(s.Level));
    connect(level, &QComboBox::currentTextChanged, this, [this, row] { Changed(row); });
    FTable->setCellWidget(row, 2, level);
  }
  FNote->setText(tr("%1 class loggers").arg(classes.size()));
  FFilling = false;
}

void TClassSwitches::ShowProblem(const QString& text) { FNote->setText(text); }

void TClassSwitches::Clear() {
  FShown.clear();
  FTable->setRowCount(0);
  FNote->setText(tr("Press Classes to list the selected program's class loggers"));
}

void TClassSwitches::Changed(int row) {
  if (FFilling || row < 0 || row >= static_cast<int>(FShown.size()) || !FOnChange) return;
  TClassSwitch s = FShown[static_cast<size_t>(row)];
  s.On = FTable->item(row, 1)->checkState() == Qt::Checked;
  if (auto* level = qobject_cast<QComboBox*>(FTable->cellWidget(row, 2))) s.Level = level->currentText().toStdString();
  FOnChange(s);
}

}  // namespace vrid
