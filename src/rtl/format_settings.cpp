/*
 * Keeps one process-wide, changeable set of number format settings next to a constant set that
 * stays at its defaults. The scope object saves both separators of the shared set, replaces them
 * and restores them in its destructor, so nested scopes must end in reverse order.
 */
#include "korvane/rtl/format_settings.h"

namespace rtl {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings settings;
  return settings;
}

TDecimalSeparatorScope::TDecimalSeparatorScope(char decimalSeparator, char thousandSeparator)
    : oldDecimal_(FormatSettings().DecimalSeparator),
      oldThousand_(FormatSettings().ThousandSeparator) {
  FormatSettings().DecimalSeparator = decimalSeparator;
  FormatSettings().ThousandSeparator = thousandSeparator;
}

TDecimalSeparatorScope::~TDecimalSeparatorScope() {
  FormatSettings().DecimalSeparator = oldDecimal_;
  FormatSettings().ThousandSeparator = oldThousand_;
}

}  // namespace rtl
