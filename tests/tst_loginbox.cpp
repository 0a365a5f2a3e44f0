/*
 * Tests loginBox on three levels: the form it builds, its behaviour under a login type and a user
 * list, and the VerifyLogin request its OK button sends. The form checks cover the object tree,
 * properties, member order in Ui_loginBox and the focus chain. Dialogs that must send are linked
 * through a RecordingSocket to a TestServer, so a test sees both how many writes a request took
 * and the bytes the server received. Widgets finds the dialog's children by object name, and
 * BoxAnswerer records the message boxes shown, which tests read through count() and last(). The
 * password reaches the wire only as the digest getPassword returns.
 */
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringListModel>
#include <QTcpSocket>
#include <QtTest>

#include "formtree.h"
#include "loginbox.h"
#include "modalboxes.h"
#include "patience.h"
#include "testmain.h"
#include "testserver.h"
#include "generatedforms.h"

using testsupport::kPatienceMs;

namespace {

// Keeps each chunk handed to the socket, so a test sees how many writes a
// request took, not only the bytes that reached the server.
class RecordingSocket : public QTcpSocket
{
public:
    QList<QByteArray> writes;

protected:
    // QTcpSocket calls this for each chunk it writes, so writes holds one entry per write, while
    // the bytes still pass on unchanged.
    qint64 writeData(const char *data, qint64 length) override
    {
        writes << QByteArray(data, int(length));
        return QTcpSocket::writeData(data, length);
    }
};

struct Widgets
{
    // Each child is looked up by object name and any of them can be null if the form lacks it,
    // which complete() reports.
    explicit Widgets(QWidget *dialog)
        : gbName(dialog->findChild<QGroupBox *>(QStringLiteral("gbName"))),
          gbList(dialog->findChild<QGroupBox *>(QStringLiteral("gbList"))),
          leUser(dialog->findChild<QLineEdit *>(QStringLiteral("leUser"))),
          cbUserSelection(dialog->findChild<QComboBox *>(QStringLiteral("cbUserSelection"))),
          lePassword(dialog->findChild<QLineEdit *>(QStringLiteral("lePassword"))),
          buttonBox(dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox")))
    {
    }
    // Tests call this before touching a member, since ok() and cancel() dereference buttonBox.
    bool complete() const
    {
        return gbName && gbList && leUser && cbUserSelection && lePassword && buttonBox;
    }
    QPushButton *ok() const { return buttonBox->button(QDialogButtonBox::Ok); }
    QPushButton *cancel() const { return buttonBox->button(QDialogButtonBox::Cancel); }

    QGroupBox *gbName;
    QGroupBox *gbList;
    QLineEdit *leUser;
    QComboBox *cbUserSelection;
    QLineEdit *lePassword;
    QDialogButtonBox *buttonBox;
};

// Builds the message from the keyword, the user, the digest and the word login, separated by
// newlines and ended by '|'.
QByteArray verifyLogin(const QByteArray &user, const QByteArray &digest)
{
    return "VerifyLogin\n" + user + "\n" + digest + "\nlogin|";
}

} // namespace

class LoginBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void formTree();
    void formProperties_data();
    void formProperties();
    void formMemberOrder();
    void formKeepsGivenObjectName();
    void focusChainFollowsCreation();

    void setLoginType_data();
    void setLoginType();
    void bothRowsShowBeforeAnyLoginType();
    void activatingAListEntryMovesFocusToPassword();

    void setUsersList_data();
    void setUsersList();
    void usersListReplacesChoiceAndReleasesOldModel();

    void getPassword_data();
    void getPassword();

    void okSendsOneFlushedRequest_data();
    void okSendsOneFlushedRequest();
    void okTwiceSendsTwoRequests();
    void okWithMissingInputAsks_data();
    void okWithMissingInputAsks();
    void okWithoutLinkSendsNothing();

    void cancelRejectsAndFieldsSurvive();
    void clearPasswordKeepsNameAndChoice();

private:
    // A dialog linked to a connection that the test server records.
    struct Linked
    {
        // Member order matters here. The server exists before the socket connects to it, and the
        // dialog is built before w reads its children. Destruction runs the other way, so the
        // dialog goes first.
        TestServer server;
        RecordingSocket socket;
        loginBox dialog;
        Widgets w{&dialog};
    };
    bool link(Linked &linked);
};

// Any warning fails the test, for example the one given when connectSlotsByName cannot match a
// slot. The negative lookahead matches every message except the offscreen platform's exact
// size-hint notice, so only that notice is let through.
void LoginBoxTest::init()
{
    // Any warning fails the test (a slot that connectSlotsByName cannot match
    // warns), except the offscreen platform's notice about size hints.
    QTest::failOnWarning(QRegularExpression(
        QStringLiteral("^(?!This plugin does not support propagateSizeHints\\(\\)$)")));
}

// Connects the socket and waits until both ends see the connection, then hands the socket to the
// dialog and shows it. Returns false if any step times out or any child widget is missing.
bool LoginBoxTest::link(Linked &linked)
{
    linked.socket.connectToHost(TestServer::address(), linked.server.port());
    if (!linked.socket.waitForConnected(kPatienceMs) || !linked.server.waitForConnections(1))
        return false;
    linked.dialog.setNetworkLink(&linked.socket);
    linked.dialog.show();
    return QTest::qWaitForWindowExposed(&linked.dialog, kPatienceMs) && linked.w.complete();
}

void LoginBoxTest::formTree()
{
    loginBox dialog;
    // The tree lists each object's class and name, indented two spaces per level, with spacers
    // given by size and policies, which pins down the whole layout nesting.
    QCOMPARE(formtree::describe(&dialog),
             QStringLiteral("loginBox loginBox\n"
                            "  QVBoxLayout verticalLayout\n"
                            "    QLabel label_3\n"
                            "    QGroupBox gbName\n"
                            "      QHBoxLayout horizontalLayout\n"
                            "        spacer 40x20 Expanding Minimum\n"
                            "        QLabel label\n"
                            "        QLineEdit leUser\n"
                            "    QGroupBox gbList\n"
                            "      QHBoxLayout horizontalLayout_2\n"
                            "        spacer 40x20 Expanding Minimum\n"
                            "        QLabel label_4\n"
                            "        QComboBox cbUserSelection\n"
                            "    QGroupBox groupBox\n"
                            "      QHBoxLayout horizontalLayout_3\n"
                            "        spacer 40x20 Expanding Minimum\n"
                            "        QLabel label_2\n"
                            "        QLineEdit lePassword\n"
                            "    QDialogButtonBox buttonBox"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Login"));
    QCOMPARE(dialog.size(), QSize(400, 163));
    // The window flags equal a plain QDialog's, so the form adds none, and the dialog is not
    // modal.
    QCOMPARE(dialog.windowFlags(), QDialog().windowFlags());
    QVERIFY(!dialog.isModal());
}

void LoginBoxTest::formProperties_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    const QVariant noTitle = QString();
    const QVariant fixedWidth200Min = QSize(200, 0);
    // 16777215 is Qt's largest widget size, so together with a minimum of 200 only the width is
    // fixed.
    const QVariant fixedWidth200Max = QSize(200, 16777215);
    QTest::newRow("label_3 text") << "label_3" << QByteArray("text")
                                  << QVariant(QStringLiteral("Please login to Quorvel Std"));
    QTest::newRow("label_3 alignment") << "label_3" << QByteArray("alignment")
                                       << QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    QTest::newRow("label text") << "label" << QByteArray("text") << QVariant(QStringLiteral("Username:"));
    QTest::newRow("label_4 text") << "label_4" << QByteArray("text") << QVariant(QStringLiteral("Username:"));
    QTest::newRow("label_2 text") << "label_2" << QByteArray("text") << QVariant(QStringLiteral("Password:"));
    // Each of the three group boxes is flat, untitled and not checkable.
    for (const char *box : {"gbName", "gbList", "groupBox"}) {
        QTest::addRow("%s flat", box) << box << QByteArray("flat") << QVariant(true);
        QTest::addRow("%s title", box) << box << QByteArray("title") << noTitle;
        QTest::addRow("%s checkable", box) << box << QByteArray("checkable") << QVariant(false);
    }
    QTest::newRow("leUser minimum") << "leUser" << QByteArray("minimumSize") << fixedWidth200Min;
    QTest::newRow("leUser maximum") << "leUser" << QByteArray("maximumSize") << fixedWidth200Max;
    QTest::newRow("leUser echo") << "leUser" << QByteArray("echoMode") << QVariant::fromValue(QLineEdit::Normal);
    QTest::newRow("cbUserSelection minimum") << "cbUserSelection" << QByteArray("minimumSize")
                                             << QVariant(QSize(205, 0));
    QTest::newRow("cbUserSelection maximum") << "cbUserSelection" << QByteArray("maximumSize")
                                             << QVariant(QSize(500, 16777215));
    QTest::newRow("lePassword minimum") << "lePassword" << QByteArray("minimumSize") << fixedWidth200Min;
    QTest::newRow("lePassword maximum") << "lePassword" << QByteArray("maximumSize") << fixedWidth200Max;
    QTest::newRow("lePassword echo") << "lePassword" << QByteArray("echoMode")
                                     << QVariant::fromValue(QLineEdit::Password);
    QTest::newRow("buttonBox orientation") << "buttonBox" << QByteArray("orientation")
                                           << QVariant::fromValue(Qt::Horizontal);
    QTest::newRow("buttonBox buttons")
        << "buttonBox" << QByteArray("standardButtons")
        << QVariant::fromValue(QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
    // Every named widget has an empty tool tip.
    for (const char *widget : {"label_3", "gbName", "label", "leUser", "gbList", "label_4",
                               "cbUserSelection", "groupBox", "label_2", "lePassword"})
        QTest::addRow("%s tool tip", widget) << widget << QByteArray("toolTip") << QVariant(QString());
}

void LoginBoxTest::formProperties()
{
    QFETCH(QString, object);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    loginBox dialog;
    QObject *target = dialog.findChild<QObject *>(object);
    QVERIFY(target);
    QCOMPARE(target->property(property.constData()), expected);
}

void LoginBoxTest::formMemberOrder()
{
    // Members in the order the form lists its objects, each named after its
    // member; spacers in their places.
    QDialog dialog;
    // Ui_loginBox is set up on a plain QDialog, so only the form's own setup code is checked.
    Ui_loginBox form;
    form.setupUi(&dialog);

    QCOMPARE(form.verticalLayout->spacing(), 3);
    QCOMPARE(form.horizontalLayout->contentsMargins(), QMargins(0, 2, 0, 0));
    QCOMPARE(form.horizontalLayout_2->contentsMargins(), QMargins(0, 2, 0, 0));
    QCOMPARE(form.horizontalLayout_3->contentsMargins(), QMargins(0, 0, 0, 0));
    QDialog probe;
    // The outer layout's margins equal those of a new QVBoxLayout, so the form sets none. probe
    // owns that new layout and deletes it.
    QCOMPARE(form.verticalLayout->contentsMargins(), (new QVBoxLayout(&probe))->contentsMargins());
    // Each row's first item is its spacer, and the member points to that very item.
    QCOMPARE(form.horizontalLayout->itemAt(0)->spacerItem(), form.nameSpacer);
    QCOMPARE(form.horizontalLayout_2->itemAt(0)->spacerItem(), form.listSpacer);
    QCOMPARE(form.horizontalLayout_3->itemAt(0)->spacerItem(), form.passwordSpacer);

    // Member addresses rise in declaration order, so comparing neighbours checks that Ui_loginBox
    // declares its members in the form's order.
    const void *members[] = {&form.verticalLayout, &form.label_3, &form.gbName,
                             &form.horizontalLayout, &form.nameSpacer, &form.label,
                             &form.leUser, &form.gbList, &form.horizontalLayout_2,
                             &form.listSpacer, &form.label_4, &form.cbUserSelection,
                             &form.groupBox, &form.horizontalLayout_3, &form.passwordSpacer,
                             &form.label_2, &form.lePassword, &form.buttonBox};
    for (size_t i = 1; i < std::size(members); ++i)
        QVERIFY2(members[i - 1] < members[i], qPrintable(QStringLiteral("member %1").arg(i)));

    // Spacers carry no object name, so they are left out of the name check.
    const QObject *named[] = {form.verticalLayout, form.label_3, form.gbName, form.horizontalLayout,
                              form.label, form.leUser, form.gbList, form.horizontalLayout_2,
                              form.label_4, form.cbUserSelection, form.groupBox,
                              form.horizontalLayout_3, form.label_2, form.lePassword,
                              form.buttonBox};
    const char *names[] = {"verticalLayout", "label_3", "gbName", "horizontalLayout", "label",
                           "leUser", "gbList", "horizontalLayout_2", "label_4",
                           "cbUserSelection", "groupBox", "horizontalLayout_3", "label_2",
                           "lePassword", "buttonBox"};
    for (size_t i = 0; i < std::size(named); ++i)
        QCOMPARE(named[i]->objectName(), QString::fromLatin1(names[i]));

    // label_3 keeps the application font's family and size, so only its weight is set.
    QVERIFY(form.label_3->font().bold());
    QCOMPARE(form.label_3->font().weight(), QFont::Bold);
    QCOMPARE(form.label_3->font().family(), QApplication::font().family());
    QCOMPARE(form.label_3->font().pointSizeF(), QApplication::font().pointSizeF());
    for (QWidget *field : {static_cast<QWidget *>(form.leUser), static_cast<QWidget *>(form.cbUserSelection)}) {
        QCOMPARE(field->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(field->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(field->sizePolicy().horizontalStretch(), 0);
        QCOMPARE(field->sizePolicy().verticalStretch(), 0);
    }
    // Only the two upper fields get a fixed policy; the password field keeps QLineEdit's default.
    QCOMPARE(form.lePassword->sizePolicy(), QLineEdit().sizePolicy());
}

void LoginBoxTest::formKeepsGivenObjectName()
{
    QDialog named;
    named.setObjectName(QStringLiteral("myLogin"));
    Ui_loginBox form;
    form.setupUi(&named);
    QCOMPARE(named.objectName(), QStringLiteral("myLogin"));

    QDialog unnamed;
    Ui_loginBox other;
    other.setupUi(&unnamed);
    QCOMPARE(unnamed.objectName(), QStringLiteral("loginBox"));
}

void LoginBoxTest::focusChainFollowsCreation()
{
    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    QList<QWidget *> chain;
    // Walks the focus chain from leUser, keeping only the three input fields, until it comes back
    // round. The 50-step cap ends the walk if it never returns to leUser.
    for (QWidget *next = w.leUser; chain.size() < 50; next = next->nextInFocusChain()) {
        if (next == w.leUser && !chain.isEmpty())
            break;
        if (next == w.leUser || next == w.cbUserSelection || next == w.lePassword)
            chain << next;
    }
    QCOMPARE(chain, (QList<QWidget *>{w.leUser, w.cbUserSelection, w.lePassword}));
}

void LoginBoxTest::setLoginType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("listRow");
    QTest::addColumn<bool>("whileShowing");

    for (bool showing : {false, true}) {
        const char *when = showing ? "showing" : "before showing";
        // Only exactly "select" shows the list row. A capital letter, an empty text, another word
        // or a trailing blank all show the name row instead.
        QTest::addRow("select, %s", when) << "select" << true << showing;
        QTest::addRow("Select, %s", when) << "Select" << false << showing;
        QTest::addRow("empty, %s", when) << "" << false << showing;
        QTest::addRow("type, %s", when) << "type" << false << showing;
        QTest::addRow("select with blank, %s", when) << "select " << false << showing;
    }
}

void LoginBoxTest::setLoginType()
{
    QFETCH(QString, type);
    QFETCH(bool, listRow);
    QFETCH(bool, whileShowing);

    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    if (whileShowing) {
        // Shown with both rows, then switched from the other row, so both
        // directions of the switch are seen on a dialog that has laid out.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
        // Switched first to the opposite type, so the tested call always changes which row is
        // shown.
        dialog.setLoginType(listRow ? QStringLiteral("type") : QStringLiteral("select"));
    }
    // Focus starts on leUser, so finding it on the password field afterwards is the dialog's
    // doing.
    w.leUser->setFocus(Qt::OtherFocusReason);
    dialog.setLoginType(type);
    if (!whileShowing) {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    }

    QCOMPARE(w.gbList->isVisible(), listRow);
    QCOMPARE(w.gbName->isVisible(), !listRow);
    QCOMPARE(dialog.focusWidget(), listRow ? static_cast<QWidget *>(w.lePassword)
                                           : static_cast<QWidget *>(w.leUser));
    // After a row is hidden the dialog shrinks to its size hint, which may take some events, hence
    // the wait.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.size(), dialog.sizeHint(), kPatienceMs);
}

void LoginBoxTest::bothRowsShowBeforeAnyLoginType()
{
    Linked linked;
    QVERIFY(link(linked));
    QVERIFY(linked.w.gbName->isVisible());
    QVERIFY(linked.w.gbList->isVisible());

    linked.dialog.setUsersList({QStringLiteral("carol")});
    linked.w.leUser->setText(QStringLiteral("typed"));
    // With no login type set both rows show, and getUser reads the typed name even though the list
    // holds carol.
    QCOMPARE(linked.dialog.getUser(), QStringLiteral("typed"));

    linked.w.lePassword->setText(QStringLiteral("pw"));
    linked.w.ok()->click();
    QVERIFY(linked.server.waitForMessages(1));
    // The request carries the typed name and the digest of pw.
    QCOMPARE(linked.server.received(), verifyLogin("typed", "8fe4c11451281c094a6578e6ddbf5eed"));
}

void LoginBoxTest::activatingAListEntryMovesFocusToPassword()
{
    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    dialog.setUsersList({QStringLiteral("a"), QStringLiteral("b")});
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    w.leUser->setFocus(Qt::OtherFocusReason);
    QCOMPARE(dialog.focusWidget(), w.leUser);

    // Emits activated as a user's choice would, with no click.
    emit w.cbUserSelection->activated(1);
    QCOMPARE(dialog.focusWidget(), w.lePassword);
}

void LoginBoxTest::setUsersList_data()
{
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("current");

    QTest::newRow("names") << QStringList{"carol", "dave", "erin"} << "carol";
    // The list is shown as given, with empty entries and duplicates kept, and its first entry
    // (here empty) is current.
    QTest::newRow("duplicates and empty kept") << QStringList{"", "x", "x", ""} << "";
    QTest::newRow("empty list") << QStringList{} << "";
}

void LoginBoxTest::setUsersList()
{
    QFETCH(QStringList, users);
    QFETCH(QString, current);

    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    dialog.setUsersList(users);

    QStringList shown;
    for (int i = 0; i < w.cbUserSelection->count(); ++i)
        shown << w.cbUserSelection->itemText(i);
    QCOMPARE(shown, users);
    // Index 0 is current after any non-empty list, and -1 after an empty one.
    QCOMPARE(w.cbUserSelection->currentIndex(), users.isEmpty() ? -1 : 0);
    QCOMPARE(w.cbUserSelection->currentText(), current);
    // The model is a child of the combo box, so it is deleted together with it.
    QCOMPARE(w.cbUserSelection->model()->parent(), w.cbUserSelection);

    dialog.setLoginType(QStringLiteral("select"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    QCOMPARE(dialog.getUser(), current);
}

void LoginBoxTest::usersListReplacesChoiceAndReleasesOldModel()
{
    QPointer<QAbstractItemModel> last;
    {
        loginBox dialog;
        Widgets w(&dialog);
        QVERIFY(w.complete());
        dialog.setUsersList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        w.cbUserSelection->setCurrentIndex(2);
        QPointer<QAbstractItemModel> first = w.cbUserSelection->model();
        QVERIFY(qobject_cast<QStringListModel *>(first.data()));

        // A new list deletes the old model and makes the first new entry current, even though the
        // earlier choice c is still in the list.
        dialog.setUsersList({QStringLiteral("x"), QStringLiteral("c")});
        QVERIFY(first.isNull());
        QCOMPARE(w.cbUserSelection->currentText(), QStringLiteral("x"));
        last = w.cbUserSelection->model();
        QVERIFY(!last.isNull());
    }
    // The last model was deleted with the dialog.
    QVERIFY(last.isNull());
}

void LoginBoxTest::getPassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("digest");

    QTest::newRow("ascii") << "secret" << "5eb65d433a752f20d1da4eb86c784c8a";
    QTest::newRow("empty") << "" << "d47674ac2c7e54972b55dccb0338e717";
    QTest::newRow("blank") << " " << "7215ee9c7d9dc229d2921a40e899ec5f";
    QTest::newRow("latin-1 letters") << QString::fromUtf8("p\u00e4ssw\u00f6rd")
                                     << "2ca67a2dbf3a2f52ef5126a2ae8f8a2f";
    QTest::newRow("beyond latin-1 as ?") << QString::fromUtf8("\u20acuro")
                                         << "59da12b00e4e700e1c5e4b1157fb595b";
}

void LoginBoxTest::getPassword()
{
    QFETCH(QString, password);
    QFETCH(QString, digest);

    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    w.lePassword->setText(password);
    QCOMPARE(dialog.getPassword(), digest);
    // getPassword reads the field without clearing it.
    QCOMPARE(w.lePassword->text(), password);
}

void LoginBoxTest::okSendsOneFlushedRequest_data()
{
    QTest::addColumn<QString>("loginType");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("typedUser");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("expected");

    const QStringList list{"carol", "dave"};
    QTest::newRow("typed name") << "type" << list << "alice" << "secret"
                                << verifyLogin("alice", "5eb65d433a752f20d1da4eb86c784c8a");
    // With the select type the first list entry is sent and the typed name is ignored.
    QTest::newRow("first of list") << "select" << list << "ignored" << "secret"
                                   << verifyLogin("carol", "5eb65d433a752f20d1da4eb86c784c8a");
    // A blank name and a blank password count as present and are sent as typed.
    QTest::newRow("blanks count as present") << "type" << list << "  " << " "
                                             << verifyLogin("  ", "7215ee9c7d9dc229d2921a40e899ec5f");
    QTest::newRow("name not trimmed") << "type" << list << " bob " << "pw"
                                      << verifyLogin(" bob ", "8fe4c11451281c094a6578e6ddbf5eed");
    // '|' and newline are the message's own separators, and they are removed from the name before
    // it is sent.
    QTest::newRow("separators dropped") << "type" << list << "al|i\nce" << "pw"
                                        << verifyLogin("alice", "8fe4c11451281c094a6578e6ddbf5eed");
    // é goes out as its Latin-1 byte, and Ł, which lies outside Latin-1, as '?'.
    QTest::newRow("name in latin-1")
        << "type" << list << QString::fromUtf8("Jos\u00e9 \u0141uk") << "pw"
        << verifyLogin("Jos\xe9 ?uk", "8fe4c11451281c094a6578e6ddbf5eed");
}

void LoginBoxTest::okSendsOneFlushedRequest()
{
    QFETCH(QString, loginType);
    QFETCH(QStringList, users);
    QFETCH(QString, typedUser);
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);

    Linked linked;
    QVERIFY(link(linked));
    BoxAnswerer boxes;
    linked.dialog.setUsersList(users);
    linked.dialog.setLoginType(loginType);
    linked.w.leUser->setText(typedUser);
    linked.w.lePassword->setText(password);

    linked.w.ok()->click();
    // One write of the whole message, already pushed out by the flush.
    QCOMPARE(linked.socket.writes, QList<QByteArray>{expected});
    QCOMPARE(linked.socket.bytesToWrite(), 0);

    QVERIFY(linked.server.waitForMessages(1));
    QCOMPARE(linked.server.received(), expected);
    QCOMPARE(boxes.count(), 0);
    // OK sends but neither closes nor accepts the dialog, so the result stays Rejected, QDialog's
    // initial value.
    QVERIFY(linked.dialog.isVisible());
    QCOMPARE(linked.dialog.result(), int(QDialog::Rejected));
}

void LoginBoxTest::okTwiceSendsTwoRequests()
{
    Linked linked;
    QVERIFY(link(linked));
    linked.dialog.setLoginType(QStringLiteral("type"));
    linked.w.leUser->setText(QStringLiteral("alice"));
    linked.w.lePassword->setText(QStringLiteral("hunter2"));
    const QByteArray one = verifyLogin("alice", "2ab96390c7dbe3439de74d0c9b0b1767");

    linked.w.ok()->click();
    QCOMPARE(linked.socket.bytesToWrite(), 0);
    linked.w.ok()->click();
    QCOMPARE(linked.socket.bytesToWrite(), 0);

    QCOMPARE(linked.socket.writes, (QList<QByteArray>{one, one}));
    QVERIFY(linked.server.waitForMessages(2));
    QCOMPARE(linked.server.received(), one + one);
    // The password travels only as its digest.
    QVERIFY(!linked.server.received().contains("hunter2"));
}

void LoginBoxTest::okWithMissingInputAsks_data()
{
    QTest::addColumn<QString>("loginType");
    QTest::addColumn<QStringList>("users");
    QTest::addColumn<QString>("typedUser");
    QTest::addColumn<QString>("password");

    QTest::newRow("no password") << "type" << QStringList{"carol"} << "alice" << "";
    QTest::newRow("no name") << "type" << QStringList{"carol"} << "" << "secret";
    QTest::newRow("neither") << "type" << QStringList{} << "" << "";
    // With the select type and an empty list the user is empty, although leUser holds alice.
    QTest::newRow("empty list") << "select" << QStringList{} << "alice" << "secret";
    QTest::newRow("list without password") << "select" << QStringList{"carol"} << "" << "";
}

void LoginBoxTest::okWithMissingInputAsks()
{
    QFETCH(QString, loginType);
    QFETCH(QStringList, users);
    QFETCH(QString, typedUser);
    QFETCH(QString, password);

    Linked linked;
    QVERIFY(link(linked));
    BoxAnswerer boxes;
    linked.dialog.setUsersList(users);
    linked.dialog.setLoginType(loginType);
    linked.w.leUser->setText(typedUser);
    linked.w.lePassword->setText(password);

    linked.w.ok()->click();

    // Exactly one critical box is shown, with the fixed title and text and a single OK button, and
    // it has a parent.
    QCOMPARE(boxes.count(), 1);
    const ShownBox box = boxes.last();
    QCOMPARE(box.kind, ShownBox::MessageBox);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.title, QStringLiteral("Quorvel Client"));
    QCOMPARE(box.text, QStringLiteral("Please enter both username and password"));
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.hasParent);

    // Nothing was written, the dialog stays open and both fields keep what was typed.
    QVERIFY(linked.socket.writes.isEmpty());
    QCOMPARE(linked.socket.bytesToWrite(), 0);
    QVERIFY(linked.dialog.isVisible());
    QCOMPARE(linked.w.leUser->text(), typedUser);
    QCOMPARE(linked.w.lePassword->text(), password);
}

void LoginBoxTest::okWithoutLinkSendsNothing()
{
    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    BoxAnswerer boxes;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog, kPatienceMs));
    dialog.setLoginType(QStringLiteral("type"));
    w.leUser->setText(QStringLiteral("alice"));
    w.lePassword->setText(QStringLiteral("secret"));

    // Without a network link, complete input does nothing at all: no box, no request, and the
    // dialog stays open.
    w.ok()->click();
    QCOMPARE(boxes.count(), 0);
    QVERIFY(dialog.isVisible());

    // Missing input still asks, link or not.
    w.lePassword->clear();
    w.ok()->click();
    QCOMPARE(boxes.count(), 1);
}

void LoginBoxTest::cancelRejectsAndFieldsSurvive()
{
    Linked linked;
    QVERIFY(link(linked));
    linked.dialog.setUsersList({QStringLiteral("a"), QStringLiteral("b")});
    linked.w.cbUserSelection->setCurrentIndex(1);
    linked.w.leUser->setText(QStringLiteral("alice"));
    linked.w.lePassword->setText(QStringLiteral("secret"));
    QSignalSpy rejected(&linked.dialog, &QDialog::rejected);

    // Cancel hides the dialog and rejects it once, sending nothing.
    linked.w.cancel()->click();
    QVERIFY(!linked.dialog.isVisible());
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(linked.dialog.result(), int(QDialog::Rejected));
    QVERIFY(linked.socket.writes.isEmpty());

    linked.dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&linked.dialog, kPatienceMs));
    // The fields and the list choice survive the cancel and show again on reopening.
    QCOMPARE(linked.w.leUser->text(), QStringLiteral("alice"));
    QCOMPARE(linked.w.lePassword->text(), QStringLiteral("secret"));
    QCOMPARE(linked.w.cbUserSelection->currentText(), QStringLiteral("b"));
}

void LoginBoxTest::clearPasswordKeepsNameAndChoice()
{
    loginBox dialog;
    Widgets w(&dialog);
    QVERIFY(w.complete());
    dialog.setUsersList({QStringLiteral("a"), QStringLiteral("b")});
    w.cbUserSelection->setCurrentIndex(1);
    w.leUser->setText(QStringLiteral("alice"));
    w.lePassword->setText(QStringLiteral("secret"));

    // Only the password field is cleared. Its digest is now the one for empty input, the same as
    // the empty row of getPassword_data.
    dialog.clearPassword();
    QVERIFY(w.lePassword->text().isEmpty());
    QCOMPARE(dialog.getPassword(), QStringLiteral("d47674ac2c7e54972b55dccb0338e717"));
    QCOMPARE(w.leUser->text(), QStringLiteral("alice"));
    QCOMPARE(w.cbUserSelection->currentText(), QStringLiteral("b"));
    // The field still hides its text after being cleared.
    QCOMPARE(w.lePassword->echoMode(), QLineEdit::Password);
}

QUORVEL_TEST_MAIN(LoginBoxTest)
#include "tst_loginbox.moc"
