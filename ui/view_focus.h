#pragma once
// Only an item view that has the keyboard focus has a current item, the one
// that shows the focus and that assistive technology reports as focused:
// when the focus leaves the view, or a current item is set while the view
// has no focus, the view puts that item aside, and takes it back with the
// focus. The selection stays as it is.
class QAbstractItemView;

namespace ti {

void current_item_with_focus_only(QAbstractItemView& view);

}  // namespace ti
