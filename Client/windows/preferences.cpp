#include "preferences.h"

#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include "commandline.h"
#include "settingssave.h"
#include "settingsstore.h"

preferences::preferences(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    settings = new QSettings(openSettingsStore());

    cbRound->setChecked(settings->value(QStringLiteral("roundTime"), false).toBool());
    if (settings->value(QStringLiteral("TimeFormat"), 24).toInt() == 12)
        rb12hour->setChecked(true);
    else
        rb24hour->setChecked(true);
    TimeFormat->setId(rb12hour, 12);
    TimeFormat->setId(rb24hour, 24);
    cbShowDate->setChecked(settings->value(QStringLiteral("showDate"), true).toBool());
    cbFontFamily->setCurrentFont(
        QFont(settings->value(QStringLiteral("miniFont"), QStringLiteral("Times")).toString(), 9));
    sbFontSize->setValue(settings->value(QStringLiteral("miniSize"), 13).toInt());

    // Disabled first: loading true then toggles the box and re-enables them
    // through on_cbRunCommand_toggled; loading false leaves them disabled.
    lePunchCommand->setEnabled(false);
    bSelect->setEnabled(false);
    cbPassType->setEnabled(false);
    cbRunCommand->setChecked(settings->value(QStringLiteral("runCommand"), false).toBool());

    lePunchCommand->setText(settings->value(QStringLiteral("punchCommand"), QString()).toString());
    cbPassType->setChecked(settings->value(QStringLiteral("passPunchType"), false).toBool());
    leLocation->setText(settings->value(QStringLiteral("location"), QString()).toString());
    cbDispAcc->setChecked(settings->value(QStringLiteral("DisplayHours"), false).toBool());
}

preferences::~preferences()
{
    delete settings;
}

void preferences::on_bClearServer_clicked()
{
    // Acts at once, not on OK: Cancel afterwards does not bring it back.
    settings->setValue(QStringLiteral("ServerAddress"), QString());
    QMessageBox::information(this, QStringLiteral("Quorvel Client"),
                             QStringLiteral("Server Settings cleared"),
                             QMessageBox::Ok, QMessageBox::NoButton);
}

void preferences::on_cbRunCommand_toggled(bool checked)
{
    lePunchCommand->setEnabled(checked);
    bSelect->setEnabled(checked);
    cbPassType->setEnabled(checked);
}

void preferences::on_bSelect_clicked()
{
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Open File"),
        QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation));
    // A cancelled dialog gives an empty name; quoting that would leave a
    // non-empty command line that starts nothing.
    if (path.isEmpty())
        return;
    // Quoted so a path with blanks or quotes stays one program name.
    lePunchCommand->setText(quotedCommandWord(path));
}

void preferences::on_buttonBox_accepted()
{
    settings->setValue(QStringLiteral("roundTime"), cbRound->isChecked());
    settings->setValue(QStringLiteral("TimeFormat"), TimeFormat->checkedId());
    settings->setValue(QStringLiteral("showDate"), cbShowDate->isChecked());
    // The family font matching resolved, which is what the box shows; Qt 6 can
    // keep an unmatched loaded name in currentFont() while showing another.
    settings->setValue(QStringLiteral("miniFont"), QFontInfo(cbFontFamily->currentFont()).family());
    settings->setValue(QStringLiteral("miniSize"), sbFontSize->value());
    settings->setValue(QStringLiteral("location"), leLocation->text());
    settings->setValue(QStringLiteral("DisplayHours"), cbDispAcc->isChecked());
    settings->setValue(QStringLiteral("runCommand"), cbRunCommand->isChecked());
    settings->setValue(QStringLiteral("punchCommand"), lePunchCommand->text());
    settings->setValue(QStringLiteral("passPunchType"), cbPassType->isChecked());
    // Unsaved, the dialog stays open with the user's choices.
    if (!saveSettingsOrTell(*settings, this))
        return;
    accept();
}
