#pragma once
// A label whose size follows its text: it keeps its top-left corner and
// grows or shrinks to its caption whenever the caption or the font changes.
// A new caption renames the control whose buddy it is, for assistive
// technology.
#include <QLabel>

namespace ti {

class AutoSizeLabel : public QLabel {
  Q_OBJECT

 public:
  explicit AutoSizeLabel(QWidget* parent = nullptr);

  void set_caption(const QString& caption);
  // Fits the label to its present text.
  void fit();

 protected:
  void changeEvent(QEvent* event) override;
};

}  // namespace ti
