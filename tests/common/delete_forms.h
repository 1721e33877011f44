#pragma once
// Deletes the program's global windows in the order given (last made first)
// and clears each pointer, so that nothing later reaches a deleted window.

namespace qmtest {

template <class... Forms>
void DeleteForms(Forms*&... forms) {
  ((delete forms, forms = nullptr), ...);
}

}  // namespace qmtest
