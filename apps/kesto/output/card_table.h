// A read's result as the terminal shows it: an aligned table of the card's fields.
#pragma once

#include <ostream>

#include "output/record_view.h"

namespace kesto_cli {

// Writes the view as an aligned two-column table; the card type follows the port, warnings
// come last. Control characters of the card's text are shown escaped.
void WriteTable(const ReadView& view, std::ostream& out);

}  // namespace kesto_cli
