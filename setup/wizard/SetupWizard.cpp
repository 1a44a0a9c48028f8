/*
 * Builds the setup window. Four panels share one layout, and ShowPage makes exactly one of them
 * visible. The install panel's three tabs are split between a run-mode step and a data-source
 * step. The first command-line argument picks the start page: /u opens uninstall, /s configures
 * only, /i opens run mode, and anything else opens the select page. Every ShowPage reruns that
 * page's prepare step. Outcomes travel in m_result, an index into the end messages. Problems
 * collect as lines in the end page's text box and are read back from there for display and saving.
 */
#include "setup/wizard/SetupWizard.h"

#include "common/platform/Platform.h"
#include "common/platform/WindowChannel.h"
#include "common/seams/Notifier.h"
#include "common/ui/Documents.h"
#include "setup/install/DesktopEntries.h"
#include "setup/install/SetupFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zendrik
{

namespace
{

struct EndMessage {
    const char *text;
    int image; // 0 OK, 1 warning, 2 error
};

// This table is indexed by m_result: 0 uninstall done, 1 installed, 2 uninstall failed, 3
// installed but not configured, 4 incomplete install files, 5 install failed, 6 configured. Each
// entry's image picks the end-page icon that is shown.
const EndMessage kEndMessages[] = {
    { "卸载完成！", 0 },
    { "安装成功！", 0 },
    { "卸载失败！\r可能某些项目被占用，请重启计算机后再次卸载。", 1 },
    { "安装完成！\r但系统配置未完成，您需要在系统启动时再次配置。", 1 },
    { "安装文件错误或不完整！\r请重新下载安装文件，再次安装。", 2 },
    { "安装失败！\r某些安装项可能被其他程序占用。\r请重启计算机后再次安装。", 2 },
    { "配置完成！", 0 },
};

QLabel *imageLabel(QStyle::StandardPixmap which, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The icon is drawn at 48 px inside a fixed 52 px box, so the three end-page icons take the
    // same room.
    label->setPixmap(parent->style()->standardIcon(which).pixmap(48, 48));
    label->setFixedSize(52, 52);
    return label;
}

void paint(QLabel *label, bool ok)
{
    label->setStyleSheet(ok ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

// Message texts use '\r' as a line break; labels show it as one.
QString shown(const QString &text)
{
    // The text is copied because replace works in place and the argument is const.
    QString t = text;
    return t.replace(u'\r', u'\n');
}

} // namespace

TForm_ZendrikSetup::TForm_ZendrikSetup(const QStringList &arguments, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("TForm_ZendrikSetup"));
    setWindowTitle(QStringLiteral("安装Zendrik平台系统"));
    // The window has no maximize button and a fixed size, since the layouts are built for this
    // size.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(457, 401);

    auto *main = new QVBoxLayout(this);
    buildSelectPage();
    buildInsetPage();
    buildUninstallPage();
    buildEndPage();
    for (QWidget *panel : { Panel_Select, Panel_Inset, Panel_Unset, Panel_End })
        main->addWidget(panel, 1);
    Button_Help = new QPushButton(QStringLiteral("帮助文档"), this);
    Button_Close = new QPushButton(QStringLiteral("关闭"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(Button_Help);
    bottom->addStretch(1);
    bottom->addWidget(Button_Close);
    main->addLayout(bottom);
    connect(Button_Help, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_HelpClick);
    connect(Button_Close, &QPushButton::clicked, this, &QWidget::close);

    installDefaultDialogs();
    // The window is centred on the primary screen. Without a screen, it stays where Qt places it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // The argument is lowercased so that /U and /u act the same. Only the first argument is looked
    // at.
    m_parameter = arguments.isEmpty() ? QString() : arguments.first().toLower();
    // The installation state is read once here and used later by both the select page and the
    // run-mode page.
    m_installed = setup::IsInstalled();
    if (m_parameter == QLatin1String("/u"))
        ShowPage(PageUninstall);
    else if (m_parameter == QLatin1String("/s"))
        ShowPage(PageDataSource);
    else if (m_parameter == QLatin1String("/i"))
        ShowPage(PageRunMode);
    else
        ShowPage(PageSelect);
}

void TForm_ZendrikSetup::buildSelectPage()
{
    Panel_Select = new QWidget(this);
    Label_Old = new QLabel(
        shown(QStringLiteral("已安装Zendrik平台系统。\r如运行不正常，请重新安装。")), Panel_Select);
    Image_Old = imageLabel(QStyle::SP_ComputerIcon, Panel_Select);
    Image_Inset = imageLabel(QStyle::SP_DialogSaveButton, Panel_Select);
    // Image_Inset stays hidden until prepareSelectPage finds no installation and swaps the two
    // images.
    Image_Inset->hide();
    auto *group = new QGroupBox(QStringLiteral("任务"), Panel_Select);
    RadioButton_Inset = new QRadioButton(QStringLiteral("重新安装"), group);
    RadioButton_UnSet = new QRadioButton(QStringLiteral("卸载"), group);
    RadioButton_Inset->setChecked(true);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(RadioButton_Inset);
    groupLayout->addWidget(RadioButton_UnSet);
    Button_Next = new QPushButton(QStringLiteral("下一步"), Panel_Select);

    auto *top = new QHBoxLayout;
    top->addWidget(Image_Old);
    top->addWidget(Image_Inset);
    top->addWidget(Label_Old, 1);
    auto *layout = new QVBoxLayout(Panel_Select);
    layout->addLayout(top);
    layout->addWidget(group);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Next);
    layout->addLayout(buttons);
    connect(Button_Next, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_NextClick);
}

void TForm_ZendrikSetup::buildInsetPage()
{
    Panel_Inset = new QWidget(this);
    PageControl_DataSource = new QTabWidget(Panel_Inset);

    TabSheet_Type = new QWidget;
    RadioButton_Share = new QRadioButton(QStringLiteral("共享运行"), TabSheet_Type);
    Label_ShareFile = new QLabel(QStringLiteral("共享文件："), TabSheet_Type);
    Edit_ShareFile = new QLineEdit(TabSheet_Type);
    Button_TestShare = new QPushButton(QStringLiteral("测试"), TabSheet_Type);
    Label_Share = new QLabel(QStringLiteral("文件不存在或未共享！"), TabSheet_Type);
    paint(Label_Share, false);
    Label_Share->hide();
    RadioButton_Client = new QRadioButton(QStringLiteral("本地运行"), TabSheet_Type);
    // The page decides which mode is checked, also none; the radio rule keeps them apart.
    RadioButton_Share->setAutoExclusive(false);
    RadioButton_Client->setAutoExclusive(false);
    auto *shareRow = new QHBoxLayout;
    shareRow->addSpacing(20);
    shareRow->addWidget(Label_ShareFile);
    shareRow->addWidget(Edit_ShareFile, 1);
    shareRow->addWidget(Button_TestShare);
    auto *typeLayout = new QVBoxLayout(TabSheet_Type);
    typeLayout->addWidget(RadioButton_Share);
    typeLayout->addLayout(shareRow);
    typeLayout->addWidget(Label_Share, 0, Qt::AlignRight);
    typeLayout->addSpacing(16);
    typeLayout->addWidget(RadioButton_Client);
    typeLayout->addStretch(1);

    TabSheet_SIS = buildSisTab();
    TabSheet_SQL = buildSqlTab();
    PageControl_DataSource->addTab(TabSheet_Type, QStringLiteral("运行方式"));
    PageControl_DataSource->addTab(TabSheet_SIS, QStringLiteral("SIS数据源"));
    PageControl_DataSource->addTab(TabSheet_SQL, QStringLiteral("数据库服务器"));

    Button_TypeNext = new QPushButton(QStringLiteral("下一步"), Panel_Inset);
    Button_Setup = new QPushButton(QStringLiteral("确定"), Panel_Inset);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_TypeNext);
    buttons->addWidget(Button_Setup);
    auto *layout = new QVBoxLayout(Panel_Inset);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PageControl_DataSource, 1);
    layout->addLayout(buttons);

    // Both radios share one handler, which is told which of them was clicked.
    for (QRadioButton *radio : { RadioButton_Share, RadioButton_Client })
        connect(
            radio, &QRadioButton::clicked, this, [this, radio] { RadioButton_ShareClick(radio); });
    // Editing the path hides the last test result, so an old ok is not left standing beside a new
    // path.
    connect(Edit_ShareFile, &QLineEdit::textChanged, Label_Share, &QWidget::hide);
    connect(
        Button_TestShare, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_TestShareClick);
    connect(
        Button_TypeNext, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_TypeNextClick);
    connect(Button_Setup, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_SetupClick);
}

void TForm_ZendrikSetup::buildUninstallPage()
{
    Panel_Unset = new QWidget(this);
    auto *group = new QGroupBox(QStringLiteral("卸载选项："), Panel_Unset);
    CheckBox_DelFile = new QCheckBox(
        QStringLiteral("删除程序文件及文件夹（如需再次安装，建议不要删除）"), group);
    CheckBox_DelSet
        = new QCheckBox(QStringLiteral("删除本地配置文件（如需再次安装，建议不要删除）"), group);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(CheckBox_DelFile);
    groupLayout->addWidget(CheckBox_DelSet);
    Button_UnLoad = new QPushButton(QStringLiteral("卸载"), Panel_Unset);
    auto *layout = new QVBoxLayout(Panel_Unset);
    layout->addWidget(group);
    layout->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_UnLoad);
    layout->addLayout(buttons);
    connect(Button_UnLoad, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_UnLoadClick);
}

void TForm_ZendrikSetup::buildEndPage()
{
    Panel_End = new QWidget(this);
    Image_OK = imageLabel(QStyle::SP_MessageBoxInformation, Panel_End);
    Image_Warning = imageLabel(QStyle::SP_MessageBoxWarning, Panel_End);
    Image_Error = imageLabel(QStyle::SP_MessageBoxCritical, Panel_End);
    Label_End = new QLabel(Panel_End);
    Label_End->setWordWrap(true);
    Label_Error = new QLabel(QStringLiteral("未完成或有错误的项目："), Panel_End);
    Memo_Unset = new QPlainTextEdit(Panel_End);
    Memo_Unset->setReadOnly(true);
    Memo_Unset->setLineWrapMode(QPlainTextEdit::NoWrap);
    Button_Save = new QPushButton(QStringLiteral("保存列表"), Panel_End);
    // These stay hidden until fillEndPage finds problems in the list.
    for (QWidget *w : std::initializer_list<QWidget *> { Label_Error, Memo_Unset, Button_Save })
        w->hide();

    auto *top = new QHBoxLayout;
    top->addWidget(Image_OK);
    top->addWidget(Image_Warning);
    top->addWidget(Image_Error);
    top->addWidget(Label_End, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button_Save);
    auto *layout = new QVBoxLayout(Panel_End);
    layout->addLayout(top);
    layout->addWidget(Label_Error);
    layout->addWidget(Memo_Unset, 1);
    layout->addLayout(buttons);
    layout->addStretch(0);
    connect(Button_Save, &QPushButton::clicked, this, &TForm_ZendrikSetup::Button_SaveClick);
}

void TForm_ZendrikSetup::ShowPage(int n)
{
    m_page = n;
    Panel_Select->setVisible(n == PageSelect);
    Panel_Inset->setVisible(n == PageRunMode || n == PageDataSource);
    Panel_Unset->setVisible(n == PageUninstall);
    Panel_End->setVisible(n == PageEnd);
    // Tab 0 belongs to the run-mode step and tabs 1 and 2 to the data-source step. On the run-mode
    // page, applyRadioRule later overrides the button visibility set here.
    PageControl_DataSource->setTabVisible(0, n == PageRunMode);
    PageControl_DataSource->setTabVisible(1, n == PageDataSource);
    PageControl_DataSource->setTabVisible(2, n == PageDataSource);
    Button_TypeNext->setVisible(n == PageRunMode);
    Button_Setup->setVisible(n == PageDataSource);
    switch (n) {
    case PageSelect:
        prepareSelectPage();
        break;
    case PageRunMode:
        prepareRunModePage();
        break;
    case PageDataSource:
        prepareDataSourcePage();
        break;
    case PageEnd:
        fillEndPage();
        break;
    default:
        break;
    }
}

void TForm_ZendrikSetup::prepareSelectPage()
{
    // With an installation present, the built texts for reinstall and uninstall stay. Otherwise
    // the page switches to a fresh install and disables uninstall.
    if (m_installed)
        return;
    Label_Old->setText(QStringLiteral("准备安装Zendrik平台系统..."));
    RadioButton_Inset->setText(QStringLiteral("安装"));
    Image_Old->hide();
    Image_Inset->show();
    RadioButton_UnSet->setEnabled(false);
}

void TForm_ZendrikSetup::Button_NextClick()
{
    // When uninstall is disabled, the install radio stays checked, so this always leads to the
    // run-mode page.
    ShowPage(RadioButton_Inset->isChecked() ? PageRunMode : PageUninstall);
}

void TForm_ZendrikSetup::prepareRunModePage()
{
    PageControl_DataSource->setCurrentWidget(TabSheet_Type);
    // Both modes start unchecked and enabled, and each missing file then disables the mode whose
    // set needs it. For example, when only the fourth listed file is missing, local mode is
    // disabled and share mode stays enabled.
    RadioButton_Share->setChecked(false);
    RadioButton_Client->setChecked(false);
    RadioButton_Share->setEnabled(true);
    RadioButton_Client->setEnabled(true);
    for (const setup::InstallFile &f : setup::InstallFiles()) {
        if (QFileInfo(platform::programFile(QString::fromUtf8(f.name))).isFile())
            continue;
        if (f.share)
            RadioButton_Share->setEnabled(false);
        if (f.local)
            RadioButton_Client->setEnabled(false);
    }
    const QString runExe
        = setup::ReadSetupIni(QStringLiteral("Run"), QStringLiteral("ExeFile")).trimmed();
    // The share path comes from Run/ExeFile first and falls back to Setup/ExeFile when Run's path
    // is not a file. Share mode stays enabled only when some path is found, and it is checked only
    // when that path is a file.
    if (RadioButton_Share->isEnabled()) {
        Edit_ShareFile->setText(runExe);
        if (!QFileInfo(Edit_ShareFile->text()).isFile())
            Edit_ShareFile->setText(
                setup::ReadSetupIni(QString(), QStringLiteral("ExeFile")).trimmed());
        RadioButton_Share->setEnabled(!Edit_ShareFile->text().isEmpty());
        RadioButton_Share->setChecked(
            RadioButton_Share->isEnabled() && QFileInfo(Edit_ShareFile->text()).isFile());
    }
    // With neither mode possible, the install files are incomplete, so the result becomes 4 and
    // the wizard goes straight to the end page.
    if (!RadioButton_Share->isEnabled() && !RadioButton_Client->isEnabled()) {
        m_result = 4;
        ShowPage(PageEnd);
        return;
    }
    // A reinstallation keeps local mode when the launcher starts the local program.
    checkRunMode(
        RadioButton_Client, RadioButton_Client->isEnabled() && m_installed && runExe.isEmpty());
    if (!RadioButton_Share->isChecked() && !RadioButton_Client->isChecked()) {
        checkRunMode(RadioButton_Client, RadioButton_Client->isEnabled());
        checkRunMode(RadioButton_Share, RadioButton_Share->isEnabled());
    }
    applyRadioRule();
}

// Checking one mode unchecks the other; unchecking leaves the other as it is.
void TForm_ZendrikSetup::checkRunMode(QRadioButton *radio, bool checked)
{
    radio->setChecked(checked);
    if (checked)
        (radio == RadioButton_Share ? RadioButton_Client : RadioButton_Share)->setChecked(false);
}

void TForm_ZendrikSetup::RadioButton_ShareClick(QRadioButton *clicked)
{
    checkRunMode(clicked, true);
    applyRadioRule();
}

void TForm_ZendrikSetup::applyRadioRule()
{
    // Only share mode enables the share controls. Share mode finishes on this page with the Setup
    // button, while local mode goes on to the data-source step.
    const bool share = RadioButton_Share->isChecked();
    Label_ShareFile->setEnabled(share);
    Edit_ShareFile->setEnabled(share);
    Button_TestShare->setEnabled(share);
    if (!share)
        Label_Share->hide();
    Button_Setup->setVisible(share);
    Button_TypeNext->setVisible(!share);
}

void TForm_ZendrikSetup::Button_TestShareClick()
{
    const QString path = Edit_ShareFile->text().trimmed();
    // The trimmed text is written back, so the path that is saved is the one that was tested.
    if (path != Edit_ShareFile->text())
        Edit_ShareFile->setText(path);
    const bool ok = !path.isEmpty() && QFileInfo(path).isFile();
    Label_Share->setText(ok ? setup::kOk : QStringLiteral("文件不存在或未共享！"));
    paint(Label_Share, ok);
    Label_Share->show();
}

void TForm_ZendrikSetup::Button_TypeNextClick()
{
    ShowPage(PageDataSource);
}

void TForm_ZendrikSetup::prepareDataSourcePage()
{
    loadSettings();
    // Local mode and /s list the missing local-set files; share mode lists the missing share-set
    // files. The lines are appended to the end page's problem box.
    const bool local = RadioButton_Client->isChecked() || m_parameter == QLatin1String("/s");
    QStringList lines;
    for (const QString &name : setup::MissingFiles(local))
        lines << QStringLiteral("文件缺失：") + name;
    addProblems(lines);
    PageControl_DataSource->setCurrentWidget(TabSheet_SIS);
}

void TForm_ZendrikSetup::Button_SetupClick()
{
    // The result is 6 for configure-only and 1 for an install. Later steps can change it to 5 or
    // 3.
    const bool configOnly = m_parameter == QLatin1String("/s");
    const bool share = RadioButton_Share->isChecked();
    m_result = configOnly ? 6 : 1;
    if (!configOnly) {
        if (share) {
            // Reruns the path test to refresh Label_Share, then reads its text to decide whether
            // to go on.
            Button_TestShareClick();
            if (Label_Share->text() != setup::kOk) {
                notifier().error(QStringLiteral("共享文件不存在或未共享！"));
                return;
            }
        }
        // The launcher would start the wrong program: as bad as a failed registration.
        if (!setup::WriteRunExeFile(share ? Edit_ShareFile->text().trimmed() : QString()))
            m_result = 5;
        // A failed URL-protocol registration also marks the install as failed. Shortcut problems
        // only join the list and leave the result unchanged.
        if (!setup::WriteUrlProtocol())
            m_result = 5;
        addProblems(setup::CreateShortcuts());
    }
    // Share mode without /s ends here, without testing or saving the data sources.
    if (!RadioButton_Client->isChecked() && !configOnly) {
        ShowPage(PageEnd);
        return;
    }
    // Settings that passed but could not be written leave the workstation unconfigured.
    const bool sisSaved = testSettings(1) && setup::SaveSisSettings(sisSettings());
    QString sharingError;
    const bool sqlSaved = testSettings(2) && setup::SaveSqlSettings(sqlSettings(), &sharingError);
    // Only SaveSqlSettings fills sharingError, and the error is shown even when the later checks
    // pass.
    if (!sharingError.isEmpty())
        notifier().error(sharingError);
    if (testSettings(3) && sisSaved && sqlSaved) {
        ShowPage(PageEnd);
        return;
    }
    // Configure-only stays on the page for corrections. An install asks whether to finish
    // unconfigured, which gives result 3; answering no stays on the page.
    if (configOnly) {
        notifier().error(QStringLiteral("SIS数据源或数据库服务器配置有错误！"));
        return;
    }
    if (notifier().confirm(QStringLiteral("SIS数据源或数据库服务器配置有错误，继续吗？\r"
                                          "您可以在系统启动时再次进行配置。"),
            MsgIcon::Question, MsgButtons::YesNo)) {
        m_result = 3;
        ShowPage(PageEnd);
    }
}

void TForm_ZendrikSetup::Button_UnLoadClick()
{
    // Uninstall is refused while the main program's window answers on its channel.
    if (windowOpen(channel::Main)) {
        notifier().error(QStringLiteral("Zendrik平台系统正在运行，卸载前请退出！"));
        return;
    }
    const setup::UninstallResult r
        = setup::Uninstall(CheckBox_DelSet->isChecked(), CheckBox_DelFile->isChecked());
    // The uninstall result indexes the end messages directly, and its problem lines join the list.
    m_result = r.result;
    addProblems(r.problems);
    ShowPage(PageEnd);
}

void TForm_ZendrikSetup::fillEndPage()
{
    // A result outside 0 to 6 shows message 5, install failed.
    const int index = m_result >= 0 && m_result <= 6 ? m_result : 5;
    const EndMessage &m = kEndMessages[index];
    Label_End->setText(shown(QString::fromUtf8(m.text)));
    Image_OK->setVisible(m.image == 0);
    Image_Warning->setVisible(m.image == 1);
    Image_Error->setVisible(m.image == 2);
    const bool anyProblem = !problems().isEmpty();
    Label_Error->setVisible(anyProblem);
    Memo_Unset->setVisible(anyProblem);
    Button_Save->setVisible(anyProblem);
    // Starts the list at its first line, since each append left the cursor at the end.
    Memo_Unset->moveCursor(QTextCursor::Start);
}

void TForm_ZendrikSetup::addProblems(const QStringList &lines)
{
    for (const QString &line : lines)
        Memo_Unset->appendPlainText(line);
}

QStringList TForm_ZendrikSetup::problems() const
{
    const QString text = Memo_Unset->toPlainText();
    // An empty box gives an empty list rather than one empty line, which keeps the anyProblem
    // check in fillEndPage right.
    return text.isEmpty() ? QStringList() : text.split(u'\n');
}

bool TForm_ZendrikSetup::saveProblemList(const QString &path) const
{
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed save
    // leaves any existing file untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes;
    for (const QString &line : problems())
        bytes += line.toUtf8() + '\n';
    file.write(bytes);
    return file.commit();
}

void TForm_ZendrikSetup::Button_SaveClick()
{
    // When no file-asking function is set, or the user cancels, nothing is saved.
    QString path = askProblemListFile ? askProblemListFile() : QString();
    if (path.isEmpty())
        return;
    // A name without a suffix gets .txt, so /tmp/list becomes /tmp/list.txt, while /tmp/list.log
    // is kept as it is.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".txt");
    if (!saveProblemList(path))
        notifier().error(QStringLiteral("无法保存文件：") + path);
}

void TForm_ZendrikSetup::Button_HelpClick()
{
    const QString message = QStringLiteral("找不到帮助文档（Help.pdf）！");
    // The help file in the program folder comes first. Any result other than NotFound ends here.
    if (OpenDocument(platform::programFile(setup::kHelpFile)) != DocumentResult::NotFound)
        return;
    const QString source = setup::ReadSetupIni(QString(), QStringLiteral("ExeFile")).trimmed();
    if (source.isEmpty()) {
        notifier().error(message);
        return;
    }
    // A source without a folder names no place to look.
    const qsizetype slash = source.lastIndexOf(u'/');
    if (slash < 0) {
        notifier().error(message);
        return;
    }
    // The folder keeps its trailing slash, so a source of /mnt/share/Prog gives
    // /mnt/share/Help.pdf.
    if (OpenDocument(source.left(slash + 1) + setup::kHelpFile) == DocumentResult::NotFound)
        notifier().error(message);
}

} // namespace zendrik
