#include "cell_style.h"

#include <QVariant>
#include <string>

#include "korvane/cloudlog/record_view.h"
#include "korvane/rtl/utf.h"
#include "record_model.h"

namespace vrid {

QString BucketTitle(int bucket) {
  if (bucket == SystemBucket) return QStringLiteral("System");
  if (bucket == OtherLevelBucket || bucket < 0 || bucket > SystemBucket) return QStringLiteral("Other");
  return QString::fromStdString(cloudlog::LevelName(bucket));
}

QColor BucketColour(int bucket) {
  switch (bucket) {
    case 0: return QColor(0x5f, 0x8d, 0xc8);  // Info: blue
    case 1: return QColor(0x60, 0xa0, 0x60);  // FYI: green
    case 2: return QColor(0xb2, 0x6a, 0x00);  // Warning: amber
    case 3: return QColor(0xc6, 0x28, 0x28);  // Error: red
    case 4:
    case 5: return QColor(0x80, 0x80, 0x80);  // Enter, Exit: grey
    case SystemBucket: return QColor(0x6a, 0x4c, 0x9c);  // System: violet
    default: return QColor(0x40, 0x40, 0x40);
  }
}

QBrush BucketBrush(int bucket) { return QBrush(BucketColour(bucket)); }

QVariant RowTint(int bucket) {
  switch (bucket) {
    case 2: return QBrush(QColor(0xff, 0xf4, 0xdc));
    case 3: return QBrush(QColor(0xfd, 0xe4, 0xe4));
    case SystemBucket: return QBrush(QColor(0xf0, 0xec, 0xf7));
    default: return {};
  }
}

QString FullCellText(std::string_view text) {
  const std::string_view head = text.substr(0, rtl::Utf8PrefixLength(text, static_cast<size_t>(MaxToolTipChars) * 4));
  QString shown = QString::fromStdString(rtl::SanitizeUtf8(head));
  if (shown.size() > MaxToolTipChars || head.size() < text.size()) {
    shown.truncate(MaxToolTipChars);
    shown += QChar(0x2026);
  }
  return shown;
}

QString SourceText(std::string_view file, uint32_t line) {
  if (file.empty()) return {};
  const size_t slash = file.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  QString shown = TRecordModel::CellText(name);
  if (line) shown += QStringLiteral(":%1").arg(line);
  return shown;
}

}  // namespace vrid
