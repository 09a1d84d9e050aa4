#pragma once

#include <QWidget>

namespace corvane {

class ParentWindowFitter;

// The title block at the top of a feature sheet: a large symbol, a title and an
// explanatory text, both shown verbatim. The sheet it heads grows its parent window when
// it does not fit there.
class SheetHeader : public QWidget {
    Q_OBJECT

public:
    SheetHeader(const QString &symbol, const QString &title, const QString &text, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    ParentWindowFitter *fitter;
};

} // namespace corvane
