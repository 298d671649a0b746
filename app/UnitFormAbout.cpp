// About box, laid out by hand in fixed pixel positions.
// SPDX-License-Identifier: MIT
#include "UnitFormAbout.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include "LinkLabel.h"
#include "NoMaximise.h"

namespace quorrel {

namespace {
QFont ArialPx(int px, bool bold = false) {
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}
}  // namespace

TFormAbout::TFormAbout(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("FormAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    RefuseMaximise(*this);
    setFixedSize(302, 257);
    setFont(ArialPx(12));
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setGeometry(136, 8, 32, 32);
    Image1->setPixmap(QPixmap(QStringLiteral(":/icons/quorrel.png")));

    Label1 = new QLabel(QStringLiteral("Quorrel(多媒体版)"), this);
    Label1->setFont(ArialPx(13, true));
    Label1->move(88, 50);
    Label1->adjustSize();

    Label2 = new QLabel(QStringLiteral("(Ver 2.3)"), this);
    Label2->move(127, 70);
    Label2->adjustSize();

    Label5 = new QLabel(QStringLiteral("主页:"), this);
    Label5->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label5->move(69, 90);
    Label5->adjustSize();

    RzURLLabel4 =
        new LinkLabel(QString::fromLatin1(HomePage), QUrl(QString::fromLatin1(HomePage)), this);
    RzURLLabel4->move(101, 89);

    Label6 = new QLabel(QStringLiteral("邮件:"), this);
    Label6->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Label6->setGeometry(8, 114, 88, Label6->sizeHint().height());

    RzURLLabel1 =
        new LinkLabel(QString::fromLatin1(ContactMail),
                      QUrl(QStringLiteral("mailto:") + QString::fromLatin1(ContactMail)), this);
    RzURLLabel1->move(100, 113);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setGeometry(35, 136, 246, 81);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setPlainText(QStringLiteral(
        "玩法:\n    方向键控制小蛇移动，小蛇不能撞墙，也\n\n    不能碰到自己的身体。"));
    Memo1->setFocusPolicy(Qt::NoFocus);
    // The four lines are laid out by hand; CJK faces run a little wide, so never rewrap.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(2);

    Button1 = new QPushButton(QStringLiteral("关闭"), this);
    Button1->setGeometry(208, 224, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TFormAbout::Button1Click);
    // The box opens with the focus on its button, so Enter closes it as before; Tab goes on to
    // the two links.
    Button1->setFocus();
}

void TFormAbout::Button1Click() {
    close();
}

}  // namespace quorrel
