// The About box: icon, title, version, two links and the rules of play.
// SPDX-License-Identifier: MIT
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

    QLabel* Image1;          // the program icon
    QLabel* Label1;          // the title
    QLabel* Label2;          // the version
    QLabel* Label5;          // "主页:", before the home page link
    LinkLabel* RzURLLabel4;  // the home page link
    QLabel* Label6;          // "邮件:", before the mail link
    LinkLabel* RzURLLabel1;  // the mail link
    QPlainTextEdit* Memo1;   // the rules of play
    QPushButton* Button1;    // closes the box

    void Button1Click();  // Button1 clicked
};

}  // namespace quorrel
