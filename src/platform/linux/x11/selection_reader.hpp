#pragma once

#include <span>
#include <utility>
#include <vector>

#include "platform/linux/x11/selection.hpp"

namespace sorvantel::platform::x11 {

// Reads every form of each selection's content that its owner offers, on a
// short-lived connection of its own. A dead or slow owner holds the caller up
// for at most a second per selection; the forms that came by then are kept.
// Forms beyond 64 MiB in all are left out. A selection without an owner, or
// of which nothing could be read, is left out.
std::vector<std::pair<Selection, Content>> read_selections(std::span<const Selection> selections);

}  // namespace sorvantel::platform::x11
