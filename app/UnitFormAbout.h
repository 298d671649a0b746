// The About box: icon, title, version, two links and the rules of play.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace quorrel {

class LinkLabel;

// Where the two links lead; plain settings of the box.
inline constexpr const char* HomePage = "https://quorrel.example.org/";
inline constexpr const char* ContactMail = "quorrel@example.org";

class TFormAbout final : public QDialog {
    Q_OBJECT
public:
    explicit TFormAbout(QWidget* owner);

    QLabel* Image1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label5;
    LinkLabel* RzURLLabel4;
    QLabel* Label6;
    LinkLabel* RzURLLabel1;
    QPlainTextEdit* Memo1;
    QPushButton* Button1;

    void Button1Click();
};

}  // namespace quorrel
