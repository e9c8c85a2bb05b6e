// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page of the main window: the menu of five sub-pages, their editors filled from the
// configuration, the sound devices and volume sliders, and the warning panel's alarm device.
#include "MainWindow.h"

#include "DoubleLineButton.h"
#include "ErrorPanel.h"
#include "Globals.h"
#include "Look.h"
#include "SipAgent.h"
#include "XMLConfig.h"

#include <QAudioDeviceInfo>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// QRegularExpressionValidator matches the whole text, so "12a" is refused. An empty field still
// passes as intermediate input.
const QString digits = QStringLiteral("[0-9]+");
// Conference names and prefixes: letters of any script, digits, '_' and '-'.
const QString nameCharacters = QStringLiteral("[\\w-]+");

// Builds a named line editor. An empty rule leaves it without a validator. The validator is
// parented to the editor and dies with it. The Unicode option is what lets \w in nameCharacters
// accept letters of any script. The placeholder is only a hint, shown while the field is empty.
QLineEdit *editor(const QString &objectName, const QString &text, const QString &rule = QString(),
                  const QString &placeholder = QString())
{
    auto *edit = new QLineEdit(text);
    edit->setObjectName(objectName);
    if (!rule.isEmpty())
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(rule, QRegularExpression::UseUnicodePropertiesOption), edit));
    edit->setPlaceholderText(placeholder);
    return edit;
}

// An empty object name leaves the label unnamed, so it gets no per-name style.
QLabel *label(const QString &text, const QString &objectName = QString())
{
    auto *l = new QLabel(text);
    if (!objectName.isEmpty())
        l->setObjectName(objectName);
    return l;
}

// A caption that takes a second line where the page is narrow.
QLabel *wrappingLabel(const QString &text)
{
    QLabel *l = label(text);
    l->setWordWrap(true);
    return l;
}

QCheckBox *checkBox(const QString &text, const QString &objectName)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(objectName);
    return box;
}

// Items keep the order given, so for example connectionModeCombo's four modes sit at indexes 0 to
// 3.
QComboBox *comboBox(const QString &objectName, const QSize &size, const QStringList &items)
{
    auto *box = new QComboBox;
    box->setObjectName(objectName);
    box->setFixedSize(size);
    box->addItems(items);
    return box;
}

// A caption (taking a second line where the page is narrow) and its editor, in the next row.
void addFormRow(QGridLayout *form, const QString &caption, QWidget *field)
{
    // Each call puts its caption and field in a new row below the rows already used, so rows
    // appear in call order.
    const int row = form->rowCount();
    form->addWidget(wrappingLabel(caption), row, 0);
    form->addWidget(field, row, 1);
}

QGroupBox *groupBox(const QString &title, const QString &objectName)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(objectName);
    // The title is drawn bold but measured in the box's own font: room for the difference.
    box->setStyleSheet(QStringLiteral("QGroupBox::title { padding-right: %1px; }")
                           .arg(QFontMetrics(box->font()).horizontalAdvance(title) / 8 + 4));
    return box;
}

QSlider *volumeSlider(const QString &objectName)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(objectName);
    // 0 to 100 is also the range setUpVolumeSliders accepts as a valid stored level.
    slider->setRange(0, 100);
    slider->setFixedWidth(320);
    return slider;
}

QStringList bytesToTexts(const QList<QByteArray> &names)
{
    QStringList out;
    // The agent's device names are decoded as UTF-8. selectStoredDevices encodes them back with
    // toUtf8 when applying them.
    for (const QByteArray &name : names)
        out << QString::fromUtf8(name);
    return out;
}

// The row of a stored device name, or of the fallback when none is stored; the first row otherwise.
int deviceRow(const QComboBox *box, const QString &stored, const QString &fallback)
{
    // For example, with nothing stored and the fallback at row 2 the result is 2. A stored name
    // missing from the box gives findText's -1, which becomes row 0.
    const int row = box->findText(stored.isEmpty() ? fallback : stored);
    return row < 0 ? 0 : row;
}

} // namespace

QWidget *MainWindow::buildSettingsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The menu comes first in the row. Its buttons are built in the same order as the five
    // sub-pages pushed below, so button i and stack page i belong together.
    layout->addWidget(buildSettingsMenu());

    settingsStack = new QStackedWidget;
    settingsStack->setObjectName(QStringLiteral("settingsStack"));
    settingsStack->addWidget(
        buildSettingsSubPage(0, QStringLiteral("Настройки соединения"), buildNetworkSettings()));
    settingsStack->addWidget(
        buildSettingsSubPage(1, QStringLiteral("Настройки конференций"), buildConferenceSettings()));
    settingsStack->addWidget(
        buildSettingsSubPage(2, QStringLiteral("Настройки внешнего вида"), buildAppearanceSettings()));
    settingsStack->addWidget(
        buildSettingsSubPage(3, QStringLiteral("Настройки аудио устройств"), buildAudioSettings()));
    settingsStack->addWidget(
        buildSettingsSubPage(4, QStringLiteral("Прочие настройки"), buildMiscellaneousSettings()));
    // Page 0 matches the menu button marked selected in buildSettingsMenu.
    settingsStack->setCurrentIndex(0);
    layout->addWidget(settingsStack, 1);

    // Runs only after all five builders, since it fills editors those builders create.
    showStoredSettings();
    // The window lists the sound devices once as it is built: for the boxes and for the alarm.
    const QList<QAudioDeviceInfo> systemDevices = listSoundDevices();
    // true: stored devices found in the lists are also set on the SIP agent here.
    selectStoredDevices(true);
    setUpVolumeSliders(systemDevices);
    return page;
}

QWidget *MainWindow::buildSettingsMenu()
{
    QFrame *menu = panel(QStringLiteral("settingsMenu"));
    auto *layout = new QVBoxLayout(menu);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QLabel *header = headerLabel(QStringLiteral("Настройки"), QStringLiteral("settingsHeader"), 52);
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(header);

    // Each entry holds a title, a subtitle and an object name, in stack order.
    const QString entries[][3] = {
        {QStringLiteral("Сеть"), QStringLiteral("Основные настройки сети"),
         QStringLiteral("networkSettingsButton")},
        {QStringLiteral("Конференции"), QStringLiteral("Настройка параметров конференции"),
         QStringLiteral("conferenceSettingsButton")},
        {QStringLiteral("Внешний Вид"), QStringLiteral("Настройка внешнего вида программы"),
         QStringLiteral("appearanceSettingsButton")},
        {QStringLiteral("Аудио"), QStringLiteral("Настройка аудио вывода переговоров"),
         QStringLiteral("audioSettingsButton")},
        {QStringLiteral("Прочее"), QStringLiteral("Прочии настройки программы"),
         QStringLiteral("miscellaneousSettingsButton")},
    };
    for (const auto &entry : entries) {
        auto *button = new DoubleLineButton;
        button->setObjectName(entry[2]);
        button->setText(entry[0]);
        button->setSubtitle(entry[1]);
        button->setStyleSheet(
            QStringLiteral("QLabel:hover{ background-color:%1; }").arg(Look::settingsMenuHover().name()));
        layout->addWidget(button);
        settingsMenuButtons << button;
    }
    // Matches the stack's initial page 0.
    settingsMenuButtons.first()->setSelected(true);
    // The buttons paint their subtitles themselves: the column is as wide as the longest one needs.
    QFont subtitleFont(Look::windowFontFamily());
    subtitleFont.setPixelSize(13);
    const QFontMetrics subtitles(subtitleFont);
    // The menu is at least 256 pixels wide. Each subtitle asks for 24 + its width + 16. For
    // example, a 230-pixel subtitle asks for 270.
    int width = 256;
    for (const auto &entry : entries)
        width = qMax(width, 24 + subtitles.horizontalAdvance(entry[1]) + 16);
    menu->setMinimumWidth(width);
    layout->addStretch();
    return menu;
}

QWidget *MainWindow::buildSettingsSubPage(int index, const QString &title, QWidget *content)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsSubPage%1").arg(index));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame *header = panel(QStringLiteral("settingsSubPageHeader%1").arg(index));
    // Sub-pages 0 and 2, the scrolled ones, get a 51-pixel header; the rest get 52.
    header->setFixedHeight(index == 0 || index == 2 ? 51 : 52);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(25, 0, 25, 0);
    QLabel *caption = label(title, QStringLiteral("settingsSubPageTitle%1").arg(index));
    caption->setFont(Look::windowHeaderFont());
    row->addWidget(caption);
    row->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("Отмена"));
    cancel->setObjectName(QStringLiteral("cancelButton%1").arg(index));
    auto *save = new QPushButton(QStringLiteral("Сохранить Настройки"));
    save->setObjectName(QStringLiteral("saveButton%1").arg(index));
    for (QPushButton *button : {cancel, save}) {
        button->setFixedHeight(28);
        // Both buttons start disabled.
        button->setEnabled(false);
    }
    row->addWidget(cancel);
    row->addSpacing(10);
    row->addWidget(save);
    // Filled in build order, so index i in cancelButtons and saveButtons is sub-page i.
    cancelButtons << cancel;
    saveButtons << save;
    layout->addWidget(header);

    if (index == 0 || index == 2) {
        // These two follow the window's height (resizeEvent).
        auto *scroll = new QScrollArea;
        scroll->setObjectName(QStringLiteral("settingsScroll%1").arg(index));
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // The content is not stretched to the viewport. adjustSize first gives it its own size, so
        // the scroll bar appears only when that size is taller than the area.
        scroll->setWidgetResizable(false);
        content->adjustSize();
        scroll->setWidget(content);
        layout->addWidget(scroll);
        layout->addStretch();
        (index == 0 ? networkScroll : appearanceScroll) = scroll;
        (index == 0 ? networkHeader : appearanceHeader) = header;
        (index == 0 ? networkForm : appearanceForm) = content;
    } else {
        // Stretch factor 1 lets the unscrolled content take the height left below the header.
        layout->addWidget(content, 1);
    }
    return page;
}

QWidget *MainWindow::buildNetworkSettings()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("networkForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 14, 16, 14);

    // The bind address: a fixed area with its label, the two choices and the address editor.
    auto *bind = new QWidget;
    bind->setObjectName(QStringLiteral("bindAddressArea"));
    // The area uses absolute positions: each child is sized to its text and moved by hand, with no
    // layout.
    bind->setFixedSize(350, 120);
    QLabel *bindLabel = label(QStringLiteral("Локальный(bind) адрес:"), QStringLiteral("bindAddressLabel"));
    bindLabel->setParent(bind);
    bindLabel->adjustSize();
    bindLabel->move(12, 24);
    autoBindRadio = new QRadioButton(QStringLiteral("Авто"), bind);
    autoBindRadio->setObjectName(QStringLiteral("autoBindRadio"));
    autoBindRadio->adjustSize();
    // right() + 1 is the first x past the label; the radio starts 16 pixels further on.
    autoBindRadio->move(bindLabel->geometry().right() + 1 + 16, 24);
    manualBindRadio = new QRadioButton(QStringLiteral("Ручная"), bind);
    manualBindRadio->setObjectName(QStringLiteral("manualBindRadio"));
    manualBindRadio->adjustSize();
    manualBindRadio->move(autoBindRadio->geometry().right() + 1 + 16, 24);
    // The group is parented to the area and exclusive by default, so exactly one of the two
    // choices can be checked.
    auto *choices = new QButtonGroup(bind);
    choices->addButton(autoBindRadio);
    choices->addButton(manualBindRadio);
    bindAddressEdit = editor(QStringLiteral("bindAddressEdit"), QString());
    bindAddressEdit->setParent(bind);
    bindAddressEdit->setFixedSize(119, 31);
    // The editor sits 20 pixels below the label's bottom edge.
    bindAddressEdit->move(12, bindLabel->geometry().bottom() + 1 + 20);
    // Wider where the font's texts need it.
    bind->setFixedWidth(qMax(350, manualBindRadio->geometry().right() + 1 + 12));
    column->addWidget(bind);

    sipPortEdit = editor(QStringLiteral("sipPortEdit"), QString(), digits);
    // No rule is given, so any text is accepted here, as in pstnContextEdit.
    mediaPortEdit = editor(QStringLiteral("mediaPortEdit"), QString());
    reregistrationEdit =
        editor(QStringLiteral("reregistrationEdit"), QString(), digits, QStringLiteral("3600"));
    pstnContextEdit = editor(QStringLiteral("pstnContextEdit"), QString());
    auto *fields = new QFormLayout;
    fields->setContentsMargins(12, 0, 0, 0);
    // All four editors get the same fixed size, so they line up in the form.
    for (QLineEdit *edit : {sipPortEdit, mediaPortEdit, reregistrationEdit, pstnContextEdit})
        edit->setFixedSize(128, 31);
    fields->addRow(label(QStringLiteral("SIP-порт")), sipPortEdit);
    fields->addRow(label(QStringLiteral("Медиапорт")), mediaPortEdit);
    auto *period = new QHBoxLayout;
    period->addWidget(reregistrationEdit);
    period->addWidget(label(QStringLiteral("Секунд")));
    period->addStretch();
    fields->addRow(label(QStringLiteral("Период регистрации ")), period);
    fields->addRow(label(QStringLiteral("Контекст для вызова ТСОП")), pstnContextEdit);
    column->addLayout(fields);
    externalUaCheck = checkBox(QStringLiteral("Внешний SIP user agent"), QStringLiteral("externalUaCheck"));
    column->addWidget(externalUaCheck);
    column->addStretch();
    return form;
}

QWidget *MainWindow::buildConferenceSettings()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("conferenceForm"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(16, 14, 0, 0);

    QGroupBox *primary =
        groupBox(QStringLiteral("Основная конференция"), QStringLiteral("primaryConferenceGroup"));
    auto *primaryForm = new QGridLayout(primary);
    // The validator accepts names made of letters, digits, '_' and '-'. "0" is only a placeholder
    // hint.
    primaryConferenceEdit =
        editor(QStringLiteral("primaryConferenceEdit"), QString(), nameCharacters, QStringLiteral("0"));
    primaryDisplayNameEdit = editor(QStringLiteral("primaryDisplayNameEdit"), QString());
    conferencePrefixEdit = editor(QStringLiteral("conferencePrefixEdit"), QString(), nameCharacters,
                                  QStringLiteral("конференция-"));
    // The four connection modes, in order, at indexes 0 to 3.
    connectionModeCombo = comboBox(QStringLiteral("connectionModeCombo"), QSize(256, 32),
                                   {QStringLiteral("Вручную"), QStringLiteral("Автоматически"),
                                    QStringLiteral("Постоянное"), QStringLiteral("Принудительное")});
    addFormRow(primaryForm, QStringLiteral("Имя основной конференции:"), primaryConferenceEdit);
    addFormRow(primaryForm, QStringLiteral("Переименовать в:"), primaryDisplayNameEdit);
    addFormRow(primaryForm, QStringLiteral("Префикс новой конференции:"), conferencePrefixEdit);
    addFormRow(primaryForm, QStringLiteral("Подключение:"), connectionModeCombo);
    grid->addWidget(primary, 0, 0, Qt::AlignTop);

    QGroupBox *calls =
        groupBox(QStringLiteral("Вызов пользователей в конференцию"), QStringLiteral("callSettingsGroup"));
    auto *callsForm = new QGridLayout(calls);
    // Each entry holds the address of the member to fill, its object name, its caption and its
    // placeholder. The loop below creates all four alike.
    const struct
    {
        QLineEdit **edit;
        const char *name;
        QString text;
        const char *placeholder;
    } numbers[] = {
        {&alarmDelayEdit, "alarmDelayEdit", QStringLiteral("Ожидание ответа перед включением Громкого Боя:"),
         "30"},
        {&callTimeoutEdit, "callTimeoutEdit", QStringLiteral("Ожидание ответа перед завершением вызова:"),
         "120"},
        {&displayDisconnectedEdit, "displayDisconnectedEdit",
         QStringLiteral("Отображать отключившихся абонентов (0 - вечно):"), "5"},
        {&displayFailedEdit, "displayFailedEdit", QStringLiteral("Отображать неудачные вызовы (0 - вечно):"),
         "5"},
    };
    for (const auto &number : numbers) {
        *number.edit =
            editor(QLatin1String(number.name), QString(), digits, QLatin1String(number.placeholder));
        (*number.edit)->setAlignment(Qt::AlignRight);
        (*number.edit)->setFixedWidth(80);
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->addWidget(*number.edit);
        rowLayout->addWidget(label(QStringLiteral("Секунд")));
        addFormRow(callsForm, number.text, row);
    }
    grid->addWidget(calls, 0, 1, Qt::AlignTop);
    // The stretch in the spare row and column keeps both group boxes at the top left.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

QWidget *MainWindow::buildAppearanceSettings()
{
    auto *form = new QWidget;
    form->setObjectName(QStringLiteral("appearanceForm"));
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 14, 0, 0);
    column->addWidget(label(QStringLiteral("Цвета элементов интерфейса и размер элементов интерфейса")));

    QStringList sizes;
    // Sizes 8 to 48 inclusive give 41 items, so index 0 is size 8 and index 40 is size 48.
    for (int size = 8; size <= 48; ++size)
        sizes << QString::number(size);
    phoneBookFontCombo = comboBox(QStringLiteral("phoneBookFontCombo"), QSize(224, 32), sizes);
    column->addWidget(label(QStringLiteral("Размер шрифта телефонной книги")));
    column->addWidget(phoneBookFontCombo);

    showLogCheck = checkBox(QStringLiteral("Отображать журнал"), QStringLiteral("showLogCheck"));
    showCursorCheck = checkBox(QStringLiteral("Отображать курсор"), QStringLiteral("showCursorCheck"));
    showNumRegisteredCheck = checkBox(QStringLiteral("Отображать число зарегистрированных членов групп"),
                                      QStringLiteral("showNumRegisteredCheck"));
    column->addWidget(showLogCheck);
    column->addWidget(showCursorCheck);
    column->addWidget(showNumRegisteredCheck);

    userSortCombo =
        comboBox(QStringLiteral("userSortCombo"), QSize(224, 32),
                 {QStringLiteral("по логину"), QStringLiteral("по алфавиту"), QStringLiteral("по uri")});
    column->addWidget(label(QStringLiteral("Сортировка списка пользователей")));
    column->addWidget(userSortCombo);

    // Interface scaling is not offered yet: the control exists, hidden and disabled.
    interfaceScalingLabel =
        label(QStringLiteral("Масштабирование интерфейса"), QStringLiteral("interfaceScalingLabel"));
    interfaceScalingSlider = new QSlider(Qt::Horizontal);
    interfaceScalingSlider->setObjectName(QStringLiteral("interfaceScalingSlider"));
    interfaceScalingSlider->setRange(0, 100);
    interfaceScalingSlider->setValue(100);
    // The casts give the initializer list one element type for the two different widget types.
    for (QWidget *hidden :
         {static_cast<QWidget *>(interfaceScalingLabel), static_cast<QWidget *>(interfaceScalingSlider)}) {
        hidden->setEnabled(false);
        hidden->hide();
        column->addWidget(hidden);
    }
    column->addStretch();
    return form;
}

QWidget *MainWindow::buildAudioSettings()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("audioForm"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(16, 14, 0, 0);

    // A null start button, as for the microphone, leaves out the test row. stop is read only when
    // start is set.
    const auto group = [](const QString &title, const QString &objectName, const QString &deviceText,
                          QComboBox *devices, QLabel *volume, QSlider *slider, QPushButton *start,
                          QPushButton *stop) {
        QGroupBox *box = groupBox(title, objectName);
        auto *column = new QVBoxLayout(box);
        column->addWidget(wrappingLabel(deviceText));
        column->addWidget(devices);
        column->addWidget(volume);
        column->addWidget(slider);
        if (start) {
            auto *row = new QHBoxLayout;
            row->addWidget(start);
            row->addWidget(stop);
            row->addStretch();
            column->addLayout(row);
        }
        column->addStretch();
        return box;
    };
    const auto testButton = [](const QString &text, const QString &objectName, bool enabled) {
        auto *button = new QPushButton(text);
        button->setObjectName(objectName);
        button->setEnabled(enabled);
        return button;
    };

    // Created empty; listSoundDevices fills them.
    outputDeviceCombo = comboBox(QStringLiteral("outputDeviceCombo"), QSize(320, 32), {});
    inputDeviceCombo = comboBox(QStringLiteral("inputDeviceCombo"), QSize(320, 32), {});
    systemDeviceCombo = comboBox(QStringLiteral("systemDeviceCombo"), QSize(320, 32), {});

    outputVolumeLabel = label(QString(), QStringLiteral("outputVolumeLabel"));
    inputVolumeLabel = label(QString(), QStringLiteral("inputVolumeLabel"));
    systemVolumeLabel = label(QString(), QStringLiteral("systemVolumeLabel"));
    outputVolumeSlider = volumeSlider(QStringLiteral("outputVolumeSlider"));
    inputVolumeSlider = volumeSlider(QStringLiteral("inputVolumeSlider"));
    systemVolumeSlider = volumeSlider(QStringLiteral("systemVolumeSlider"));
    sipTestStartButton =
        testButton(QStringLiteral("Начать тест"), QStringLiteral("sipTestStartButton"), true);
    sipTestStopButton =
        testButton(QStringLiteral("Остановить тест"), QStringLiteral("sipTestStopButton"), false);
    systemTestStartButton =
        testButton(QStringLiteral("Начать тест"), QStringLiteral("systemTestStartButton"), true);
    systemTestStopButton =
        testButton(QStringLiteral("Остановить тест"), QStringLiteral("systemTestStopButton"), false);

    grid->addWidget(group(QStringLiteral("Громкоговоритель"), QStringLiteral("speakerGroup"),
                          QStringLiteral("Выберите устройство аудиовывода конференций:"), outputDeviceCombo,
                          outputVolumeLabel, outputVolumeSlider, sipTestStartButton, sipTestStopButton),
                    0, 0);
    grid->addWidget(group(QStringLiteral("Микрофон"), QStringLiteral("microphoneGroup"),
                          QStringLiteral("Выберите устройство аудиоввода:"), inputDeviceCombo,
                          inputVolumeLabel, inputVolumeSlider, nullptr, nullptr),
                    0, 1);
    grid->addWidget(group(QStringLiteral("Системные звуки"), QStringLiteral("systemSoundGroup"),
                          QStringLiteral("Выберите устройство воспроизведения системных звуков:"),
                          systemDeviceCombo, systemVolumeLabel, systemVolumeSlider, systemTestStartButton,
                          systemTestStopButton),
                    1, 0);
    // The spare row and column take the extra space, so the groups keep their size at the top
    // left.
    grid->setRowStretch(2, 1);
    grid->setColumnStretch(2, 1);
    return page;
}

QWidget *MainWindow::buildMiscellaneousSettings()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("miscellaneousForm"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 14, 0, 0);
    column->addWidget(label(QStringLiteral("Давать предупреждение при отсутствиии пользователей\n"
                                           "(имена пользователей разделяемые пробелом):")));
    watchedUsersEdit = editor(QStringLiteral("watchedUsersEdit"), QString());
    watchedUsersEdit->setFixedSize(256, 31);
    column->addWidget(watchedUsersEdit);
    alarmSoundCheck =
        checkBox(QStringLiteral("Звуковая сигнализация при аварии"), QStringLiteral("alarmSoundCheck"));
    column->addWidget(alarmSoundCheck);
    column->addWidget(
        label(QStringLiteral("Шаблон имени файла пользователя FreeSwitch (\"%1\" заменяется на username):")));
    // No rule: any path is accepted. The placeholder only shows the expected form.
    userFileTemplateEdit = editor(QStringLiteral("userFileTemplateEdit"), QString(), QString(),
                                  QStringLiteral("/etc/freeswitch/directory/default/%1.xml"));
    column->addWidget(userFileTemplateEdit);
    column->addStretch();
    return page;
}

QList<QAudioDeviceInfo> MainWindow::listSoundDevices()
{
    // The SIP agent lists its devices only while it runs.
    const auto fill = [](QComboBox *box, const QStringList &names) {
        // Blocking signals keeps the clear and refill from emitting index changes to anything
        // connected to the box. Blocking ends when quiet goes out of scope.
        const QSignalBlocker quiet(box);
        box->clear();
        box->addItems(names);
    };
    QList<QByteArray> agentNames;
    sipUA.outputDeviceNames(agentNames);
    fill(outputDeviceCombo, bytesToTexts(agentNames));
    sipUA.inputDeviceNames(agentNames);
    fill(inputDeviceCombo, bytesToTexts(agentNames));
    // The system box lists Qt's audio output devices, in the order Qt reports them.
    const QList<QAudioDeviceInfo> systemDevices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    QStringList names;
    for (const QAudioDeviceInfo &device : systemDevices)
        names << device.deviceName();
    fill(systemDeviceCombo, names);
    return systemDevices;
}

// With apply false only the boxes' selections are reset and the SIP agent is left as it is.
void MainWindow::selectStoredDevices(bool apply)
{
    // A stored device is applied to the SIP agent; without one the agent keeps its default.
    const QString input = config.InputSoundDeviceName;
    inputDeviceCombo->setCurrentIndex(
        deviceRow(inputDeviceCombo, input, QString::fromUtf8(sipUA.defaultInputDeviceName())));
    // Only a stored, non-empty name present in the list is set on the agent. Otherwise the box
    // just shows the agent's default or the first row.
    if (apply && !input.isEmpty() && inputDeviceCombo->findText(input) >= 0)
        sipUA.setInputDevice(input.toUtf8());
    const QString output = config.OutputSoundDeviceName;
    outputDeviceCombo->setCurrentIndex(
        deviceRow(outputDeviceCombo, output, QString::fromUtf8(sipUA.defaultOutputDeviceName())));
    if (apply && !output.isEmpty() && outputDeviceCombo->findText(output) >= 0)
        sipUA.setOutputDevice(output.toUtf8());
    // The system device is only selected here; nothing is applied to the SIP agent for it.
    systemDeviceCombo->setCurrentIndex(
        deviceRow(systemDeviceCombo, config.SystemSoundDeviceName, platformOutputDevice()));
}

void MainWindow::setUpVolumeSliders(const QList<QAudioDeviceInfo> &listedDevices)
{
    // Each entry holds the slider, its label, the stored level and the agent setter. The system
    // sounds have no setter.
    const struct
    {
        QSlider *slider;
        QLabel *label;
        int level;
        bool (SipAgent::*apply)(int);
    } volumes[] = {
        {inputVolumeSlider, inputVolumeLabel, config.InputSoundDeviceVolume, &SipAgent::setInputVolume},
        {outputVolumeSlider, outputVolumeLabel, config.OutputSoundDeviceVolume, &SipAgent::setOutputVolume},
        {systemVolumeSlider, systemVolumeLabel, config.SystemSoundDeviceVolume, nullptr},
    };
    for (const auto &volume : volumes) {
        // Only levels 0 to 100 are valid. For example, a stored 150 is neither applied nor shown,
        // and its label is given -1.
        const bool valid = volume.level >= 0 && volume.level <= 100;
        if (valid && volume.apply)
            (sipUA.*volume.apply)(volume.level);
        volume.slider->setValue(SettingsRules::sliderLevel(volume.level));
        volume.label->setText(volumeLabelText(volume.label->fontMetrics(), valid ? volume.level : -1));
    }

    // The list built in buildSettingsPage is passed in, so the devices are not listed a second
    // time.
    applyAlarmDevice(&listedDevices);
    // Read back from the slider after setValue, so the panel gets the level the slider actually
    // shows.
    errorPanel->setVolume(systemVolumeSlider->value());
}
