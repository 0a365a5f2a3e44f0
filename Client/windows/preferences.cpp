#include "preferences.h"

#include <QFileDialog>
#include <QFont>
#include <QFontInfo>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

#include "boxtext.h"
#include "commandline.h"
#include "settingskeys.h"
#include "settingssave.h"
#include "settingsstore.h"

preferences::preferences(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    settings = new QSettings(settingsstore::openSettingsStore());

    cbRound->setChecked(settingskeys::valueOf(*settings, settingskeys::roundTime).toBool());
    if (settingskeys::valueOf(*settings, settingskeys::timeFormat).toInt() == 12)
        rb12hour->setChecked(true);
    else
        rb24hour->setChecked(true);
    TimeFormat->setId(rb12hour, 12);
    TimeFormat->setId(rb24hour, 24);
    cbShowDate->setChecked(settingskeys::valueOf(*settings, settingskeys::showDate).toBool());
    cbFontFamily->setCurrentFont(
        QFont(settingskeys::valueOf(*settings, settingskeys::miniFontInDialog).toString(), 9));
    sbFontSize->setValue(settingskeys::valueOf(*settings, settingskeys::miniSize).toInt());

    // Disabled first: loading true then toggles the box and re-enables them
    // through on_cbRunCommand_toggled; loading false leaves them disabled.
    lePunchCommand->setEnabled(false);
    bSelect->setEnabled(false);
    cbPassType->setEnabled(false);
    cbRunCommand->setChecked(settingskeys::valueOf(*settings, settingskeys::runCommand).toBool());

    lePunchCommand->setText(
        settingskeys::valueOf(*settings, settingskeys::punchCommand).toString());
    cbPassType->setChecked(settingskeys::valueOf(*settings, settingskeys::passPunchType).toBool());
    leLocation->setText(settingskeys::valueOf(*settings, settingskeys::location).toString());
    cbDispAcc->setChecked(settingskeys::valueOf(*settings, settingskeys::displayHours).toBool());
}

preferences::~preferences()
{
    delete settings;
}

void preferences::on_bClearServer_clicked()
{
    // Acts at once, not on OK: Cancel afterwards does not bring it back.
    settings->setValue(settingskeys::serverAddress.name, QString());
    QMessageBox::information(this, boxtext::kClientTitle,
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
    lePunchCommand->setText(commandline::quotedCommandWord(path));
}

void preferences::on_buttonBox_accepted()
{
    settings->setValue(settingskeys::roundTime.name, cbRound->isChecked());
    settings->setValue(settingskeys::timeFormat.name, TimeFormat->checkedId());
    settings->setValue(settingskeys::showDate.name, cbShowDate->isChecked());
    // The family font matching resolved, which is what the box shows; Qt 6 can
    // keep an unmatched loaded name in currentFont() while showing another.
    settings->setValue(settingskeys::miniFont.name,
                       QFontInfo(cbFontFamily->currentFont()).family());
    settings->setValue(settingskeys::miniSize.name, sbFontSize->value());
    settings->setValue(settingskeys::location.name, leLocation->text());
    settings->setValue(settingskeys::displayHours.name, cbDispAcc->isChecked());
    settings->setValue(settingskeys::runCommand.name, cbRunCommand->isChecked());
    settings->setValue(settingskeys::punchCommand.name, lePunchCommand->text());
    settings->setValue(settingskeys::passPunchType.name, cbPassType->isChecked());
    // Unsaved, the dialog stays open with the user's choices.
    if (!settingssave::saveSettingsOrTell(*settings, this))
        return;
    accept();
}
