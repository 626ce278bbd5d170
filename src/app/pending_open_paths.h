#pragma once
// The pending open paths: command-line paths kept until the front end asks
// for them with `take_pending_open_paths`, because the start-up event that
// announces them fires before any page listens.
// Thread safety: every function may be called from any thread; the list sits
// behind one lock, held only for the append or the take.

#include <string>
#include <vector>

namespace prv::app {

// Appends `paths`, in order, to the pending list (the setup hook's step for
// the command line).
void store_pending_open_paths(const std::vector<std::string>& paths);

// Appends `paths` only while the front end has not yet taken the list for
// the first time, so photos handed over by a second launch during start-up
// are not lost. Answers whether they were stored.
bool store_pending_open_paths_before_first_take(const std::vector<std::string>& paths);

// Takes the whole list, leaving it empty, in the order stored.
std::vector<std::string> take_pending_open_paths();

// For tests: empties the list and forgets that it was ever taken.
void reset_pending_open_paths();

}  // namespace prv::app
