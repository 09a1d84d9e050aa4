#pragma once

#include <QFrame>

#include "app/ui/kit/Tint.h"

#include <optional>

namespace corvane {

// A numbered card of the restore guide and of the steps after a restore: a round badge
// with the step's number (or a symbol), the symbol and a title, and a text, on a tinted
// rounded panel.
class GuideCard : public QFrame {
    Q_OBJECT

public:
    GuideCard(std::optional<int> number, const QString &symbol, Tint tint, const QString &title,
              const QString &text, bool compact, QWidget *parent = nullptr);
};

} // namespace corvane
