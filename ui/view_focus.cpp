#include "ui/view_focus.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>

namespace ti {
namespace {

class CurrentWithFocus : public QObject {
 public:
  explicit CurrentWithFocus(QAbstractItemView& view) : QObject(&view), view_(view) {
    view.installEventFilter(this);
    connect(view.selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
              if (current.isValid() && !view_.hasFocus()) put_aside();
            });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A view being destroyed loses the focus when it is an item view no more.
    if (watched != &view_ || qobject_cast<QAbstractItemView*>(watched) == nullptr) return false;
    if (event->type() == QEvent::FocusIn) take_back();
    if (event->type() == QEvent::FocusOut) put_aside();
    return false;
  }

 private:
  void put_aside() {
    const QModelIndex current = view_.currentIndex();
    if (!current.isValid()) return;
    aside_ = current;
    view_.selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }

  // Before the view itself hears of the focus, so that it finds its item.
  void take_back() {
    if (aside_.isValid() && !view_.currentIndex().isValid())
      view_.selectionModel()->setCurrentIndex(aside_, QItemSelectionModel::NoUpdate);
    aside_ = QPersistentModelIndex();
  }

  QAbstractItemView& view_;
  QPersistentModelIndex aside_;
};

}  // namespace

void current_item_with_focus_only(QAbstractItemView& view) { new CurrentWithFocus(view); }

}  // namespace ti
