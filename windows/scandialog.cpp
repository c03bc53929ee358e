/*
 * A dialog that sets up a bus scan, runs it through a scan::BusScanner on the given line, and lets
 * the user take what it found. startScan() copies the widgets into a Request. The scanner's
 * progress, hitsChanged and finished signals then drive the progress bar, the status and counter
 * texts, and the results tree, whose rows store the index of their hit. setRunning() enables and
 * disables the settings and start/stop controls, and it runs again whenever the port changes.
 * useSelected() and addAll() cancel the scan and accept with m_chosen filled (and, for addAll(),
 * m_addedAll); closing and destruction cancel it too.
 */
#include "windows/scandialog.h"

#include "link/registers.h"
#include "link/serialport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace velt::windows {

namespace {

// The main window's parity list, in its order.
QString parityText(int position)
{
    // Position 0 and any unlisted value read as no parity, so parityText(7) gives "无".
    switch (position) {
    case 1: return ScanDialog::tr("奇校验");
    case 2: return ScanDialog::tr("偶校验");
    default: return ScanDialog::tr("无");
    }
}

// ColCount is the number of columns. ColWord is the last column, so it takes the header's stretch.
enum Column { ColAddress, ColBaud, ColParity, ColModel, ColWord, ColCount };

} // namespace

QString scanTimeLeftText(qint64 ms)
{
    // Rounds up to whole seconds and counts negative times as 0. For example, 61001 ms gives 62 s,
    // shown as "约 1 分 2 秒", and 1 ms gives "约 1 秒".
    const qint64 seconds = (std::max<qint64>(0, ms) + 999) / 1000;
    if (seconds < 60)
        return ScanDialog::tr("约 %1 秒").arg(seconds);
    return ScanDialog::tr("约 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

ScanDialog::ScanDialog(link::Line& line, int portPosition, int baudPosition, int parityPosition, QWidget* parent)
    : QDialog(parent)
    , m_scanner(line)
{
    setWindowTitle(tr("扫描总线"));

    m_portList = new QComboBox(this);
    m_portList->setObjectName(QStringLiteral("portList"));
    // The scan's own list starts with 16 COM positions, which setPortEntries() can replace.
    for (int p = 0; p < 16; ++p)
        m_portList->addItem(link::portName(p));
    // A position from the caller that is out of range is clamped, so the list always starts with a
    // selection.
    m_portList->setCurrentIndex(std::clamp(portPosition, 0, 15));

    m_baudList = new QComboBox(this);
    m_baudList->setObjectName(QStringLiteral("baudList"));
    // Only the first kListedBaudPositions rates of kBaudRates are offered.
    for (int p = 0; p < link::kListedBaudPositions; ++p)
        m_baudList->addItem(QString::number(link::kBaudRates[static_cast<std::size_t>(p)]));
    m_baudList->setCurrentIndex(std::clamp(baudPosition, 0, link::kListedBaudPositions - 1));

    m_parityList = new QComboBox(this);
    m_parityList->setObjectName(QStringLiteral("parityList"));
    for (int p = 0; p < 3; ++p)
        m_parityList->addItem(parityText(p));
    m_parityList->setCurrentIndex(std::clamp(parityPosition, 0, 2));

    // The addresses to ask; the "到" box never goes below the "从" box.
    m_fromAddress = new QSpinBox(this);
    m_fromAddress->setObjectName(QStringLiteral("fromAddress"));
    m_fromAddress->setRange(scan::kScanFirstAddress, scan::kScanLastAddress);
    m_fromAddress->setValue(scan::kScanFirstAddress);
    m_toAddress = new QSpinBox(this);
    m_toAddress->setObjectName(QStringLiteral("toAddress"));
    m_toAddress->setRange(scan::kScanFirstAddress, scan::kScanLastAddress);
    m_toAddress->setValue(scan::kScanLastAddress);
    // Each box drags the other along. Setting "从" to 100 while "到" is 50 raises "到" to 100, and
    // lowering "到" below "从" lowers "从" to match.
    connect(m_fromAddress, &QSpinBox::valueChanged, this, [this](int from) {
        if (m_toAddress->value() < from)
            m_toAddress->setValue(from);
    });
    connect(m_toAddress, &QSpinBox::valueChanged, this, [this](int to) {
        if (m_fromAddress->value() > to)
            m_fromAddress->setValue(to);
    });

    m_allSettings = new QCheckBox(tr("再试其余波特率和校验方式"), this);
    m_allSettings->setObjectName(QStringLiteral("allSettings"));
    m_patientPass = new QCheckBox(tr("对无应答的地址再以较长等待询问一遍（应答慢的模块）"), this);
    m_patientPass->setObjectName(QStringLiteral("patientPass"));
    m_stopAtFirst = new QCheckBox(tr("找到第一个模块即停止"), this);
    m_stopAtFirst->setObjectName(QStringLiteral("stopAtFirst"));

    m_startButton = new QPushButton(tr("开始扫描"), this);
    m_startButton->setObjectName(QStringLiteral("startButton"));
    m_stopButton = new QPushButton(tr("停止"), this);
    m_stopButton->setObjectName(QStringLiteral("stopButton"));

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progress"));
    // A 0..1 range with value 0 shows an empty bar until the first progress report sets the real
    // total.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_timeLeft = new QLabel(this);
    m_timeLeft->setObjectName(QStringLiteral("timeLeft"));
    // Wide enough for the text for 99 minutes 59 seconds plus 8 pixels, so the run row does not
    // shift as the estimate changes.
    m_timeLeft->setMinimumWidth(fontMetrics().horizontalAdvance(scanTimeLeftText((99 * 60 + 59) * 1000)) + 8);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    // The scan's own traffic; the main window's counters do not include it.
    m_counters = new QLabel(this);
    m_counters->setObjectName(QStringLiteral("counters"));

    m_results = new QTreeWidget(this);
    m_results->setObjectName(QStringLiteral("results"));
    m_results->setColumnCount(ColCount);
    m_results->setHeaderLabels({tr("地址"), tr("波特率"), tr("校验"), tr("型号"), tr("模块通信设置")});
    m_results->setRootIsDecorated(false);
    m_results->setUniformRowHeights(true);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    m_results->header()->setStretchLastSection(true);
    m_results->setMinimumSize(560, 180);

    m_useButton = new QPushButton(tr("使用所选"), this);
    m_useButton->setObjectName(QStringLiteral("useButton"));
    // Enabled only while a row is selected; see onSelectionChanged().
    m_useButton->setEnabled(false);
    // Every module found into the module list at once, for sampling them together.
    m_addAllButton = new QPushButton(tr("全部添加"), this);
    m_addAllButton->setObjectName(QStringLiteral("addAllButton"));
    // Enabled by the first hit, in onHitsChanged().
    m_addAllButton->setEnabled(false);
    auto* closeButton = new QPushButton(tr("关闭"), this);

    auto* settings = new QGridLayout;
    settings->addWidget(new QLabel(tr("串口"), this), 0, 0);
    settings->addWidget(m_portList, 0, 1);
    settings->addWidget(new QLabel(tr("波特率"), this), 0, 2);
    settings->addWidget(m_baudList, 0, 3);
    settings->addWidget(new QLabel(tr("校验"), this), 0, 4);
    settings->addWidget(m_parityList, 0, 5);
    settings->addWidget(new QLabel(tr("地址从"), this), 1, 0);
    settings->addWidget(m_fromAddress, 1, 1);
    settings->addWidget(new QLabel(tr("到"), this), 1, 2);
    settings->addWidget(m_toAddress, 1, 3);
    // As wide as their texts: a click beside a box's text does not tick it.
    settings->addWidget(m_allSettings, 2, 0, 1, 6, Qt::AlignLeft);
    settings->addWidget(m_patientPass, 3, 0, 1, 6, Qt::AlignLeft);
    settings->addWidget(m_stopAtFirst, 4, 0, 1, 6, Qt::AlignLeft);
    // The empty column 6 takes the spare width, which keeps the lists at their natural width.
    settings->setColumnStretch(6, 1);

    auto* run = new QHBoxLayout;
    run->addWidget(m_startButton);
    run->addWidget(m_stopButton);
    run->addWidget(m_progress, 1);
    run->addWidget(m_timeLeft);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_addAllButton);
    bottom->addWidget(m_useButton);
    bottom->addWidget(closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(run);
    layout->addWidget(m_status);
    layout->addWidget(m_counters);
    layout->addWidget(m_results, 1);
    layout->addLayout(bottom);

    connect(m_startButton, &QPushButton::clicked, this, &ScanDialog::startScan);
    connect(m_stopButton, &QPushButton::clicked, this, &ScanDialog::stopScan);
    connect(m_useButton, &QPushButton::clicked, this, &ScanDialog::useSelected);
    connect(m_addAllButton, &QPushButton::clicked, this, &ScanDialog::addAll);
    // The close button goes through reject(), which cancels a running scan first.
    connect(closeButton, &QPushButton::clicked, this, &ScanDialog::reject);
    // Changing the port can switch between serial and network, which decides whether rate, parity
    // and the other-settings box apply.
    connect(m_portList, &QComboBox::currentIndexChanged, this, [this] { setRunning(m_scanner.isRunning()); });
    connect(m_results, &QTreeWidget::itemSelectionChanged, this, &ScanDialog::onSelectionChanged);
    // A double-click takes that row, like "使用所选".
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, &ScanDialog::useSelected);
    connect(&m_scanner, &scan::BusScanner::progress, this, &ScanDialog::onProgress);
    connect(&m_scanner, &scan::BusScanner::hitsChanged, this, &ScanDialog::onHitsChanged);
    connect(&m_scanner, &scan::BusScanner::finished, this, &ScanDialog::onFinished);
    // Sets the initial state: start enabled, stop disabled, and the line settings enabled or
    // greyed according to the port.
    setRunning(false);
    showCounters();
}

// Cancels any running scan before the dialog's widgets are destroyed.
ScanDialog::~ScanDialog() { m_scanner.cancel(); }

void ScanDialog::setRunning(bool running)
{
    m_startButton->setEnabled(!running);
    m_stopButton->setEnabled(running);
    m_portList->setEnabled(!running);
    // A gateway keeps its serial side's settings: over the network only addresses are scanned.
    const bool lineApplies = !running && !scan::isNetworkPort(m_portList->currentIndex());
    m_baudList->setEnabled(lineApplies);
    m_parityList->setEnabled(lineApplies);
    m_fromAddress->setEnabled(!running);
    m_toAddress->setEnabled(!running);
    m_allSettings->setEnabled(lineApplies);
    m_patientPass->setEnabled(!running);
    m_stopAtFirst->setEnabled(!running);
}

void ScanDialog::showCounters()
{
    const scan::ScanTally& tally = m_scanner.tally();
    // The tally is read from the scanner each time. It is shown before a scan, after each progress
    // report and at the finish.
    m_counters->setText(tr("发送:%1  收到:%2  超时:%3").arg(tally.sent).arg(tally.received).arg(tally.timeouts));
}

void ScanDialog::setPortEntries(const QStringList& labels, int currentPosition)
{
    // An empty list is ignored and the current entries kept, so the port list is never left empty.
    if (labels.isEmpty())
        return;
    m_portList->clear();
    m_portList->addItems(labels);
    // The clamp keeps the position inside the new list: position 40 in a list of 20 selects the
    // last entry.
    m_portList->setCurrentIndex(std::clamp(currentPosition, 0, int(labels.size()) - 1));
    // The new selection may be a network port, so the line controls are recomputed.
    setRunning(m_scanner.isRunning());
}

void ScanDialog::startScan()
{
    // Results and earlier choices are cleared before the scan, so a failed start leaves nothing
    // from the last scan to use or add.
    m_results->clear();
    m_chosen.reset();
    m_addedAll.clear();
    m_useButton->setEnabled(false);
    m_addAllButton->setEnabled(false);
    scan::BusScanner::Request request;
    request.portPosition = m_portList->currentIndex();
    // The line is given as list positions, not as rate and parity values.
    request.line = {m_baudList->currentIndex(), m_parityList->currentIndex()};
    request.allSettings = m_allSettings->isChecked();
    request.firstAddress = m_fromAddress->value();
    request.lastAddress = m_toAddress->value();
    request.patientPass = m_patientPass->isChecked();
    request.stopAtFirst = m_stopAtFirst->isChecked();
    // The controls are locked before start(). When start() fails, they are unlocked again and the
    // time text is cleared.
    setRunning(true);
    // A port that does not open has been reported by the port's message hook.
    if (!m_scanner.start(request)) {
        setRunning(false);
        m_timeLeft->clear();
    }
}

void ScanDialog::stopScan() { m_scanner.cancel(); }

void ScanDialog::reject()
{
    m_scanner.cancel();
    QDialog::reject();
}

void ScanDialog::onProgress(int done, int total, qint64 remainingMs)
{
    // std::max(1, total) keeps the range non-empty, because a 0..0 range turns a QProgressBar into
    // a busy indicator.
    m_progress->setRange(0, std::max(1, total));
    m_progress->setValue(done);
    m_timeLeft->setText(scanTimeLeftText(remainingMs));
    const scan::LineChoice line = m_scanner.currentLine();
    // The %n in the texts below takes this count, which also picks the plural form.
    const int found = int(m_scanner.hits().size());
    showCounters();
    // Through a network port only addresses are scanned, so the text leaves out rate and parity.
    if (m_scanner.addressesOnly()) {
        const QString text = m_scanner.currentPass() == scan::ScanPass::Quick ? tr("正在扫描: 地址 %1, 已找到 %n 个模块", nullptr, found)
                                                                        : tr("再次耐心询问: 地址 %1, 已找到 %n 个模块", nullptr, found);
        m_status->setText(text.arg(m_scanner.currentAddress()));
        return;
    }
    const QString text = m_scanner.currentPass() == scan::ScanPass::Quick ? tr("正在扫描: %1 %2, 地址 %3, 已找到 %n 个模块", nullptr, found)
                                                                    : tr("再次耐心询问: %1 %2, 地址 %3, 已找到 %n 个模块", nullptr, found);
    m_status->setText(text.arg(link::baudRateOfPosition(line.baudPosition))
                          .arg(parityText(line.parityPosition))
                          .arg(m_scanner.currentAddress()));
}

void ScanDialog::onHitsChanged(int index)
{
    const scan::ScanHit& hit = m_scanner.hits().at(index);
    // A row that already exists for this index is rewritten in place, and a new index appends a
    // row, so rows stay in hit order.
    QTreeWidgetItem* item = index < m_results->topLevelItemCount() ? m_results->topLevelItem(index) : new QTreeWidgetItem(m_results);
    item->setText(ColAddress, QString::number(hit.address));
    // Through a gateway the rate and parity are the gateway's business, not the scan's.
    const bool network = m_scanner.addressesOnly();
    item->setText(ColBaud, network ? QStringLiteral("—") : QString::number(link::baudRateOfPosition(hit.baudPosition)));
    item->setText(ColParity, network ? QStringLiteral("—") : parityText(hit.parityPosition));
    QString model = hit.modelText;
    // When the basic read succeeded, the model number is appended to the model text after a dash.
    if (hit.basicRead)
        model += QStringLiteral("-%1").arg(hit.modelNumber);
    item->setText(ColModel, model);
    QString word;
    // The module's own communication settings are shown when its identity was read. Failing that,
    // the exception code it returned is shown when the code is not negative, and otherwise
    // nothing.
    if (hit.identityRead) {
        const link::CommWordIn w = hit.wordSettings();
        word = tr("地址 %1, %2, %3").arg(w.address).arg(link::baudRateOfPosition(w.baudPosition)).arg(parityText(w.parityPosition));
        if (w.restart)
            word += tr(" (重启后生效)");
    } else if (hit.exceptionCode >= 0) {
        word = tr("异常码 %1").arg(hit.exceptionCode);
    }
    // A patient hit gets the slow-reply note after whatever the column already says, which may be
    // nothing.
    if (hit.patient)
        word += tr(" (应答慢)");
    item->setText(ColWord, word);
    // The hit's index is kept on the row, so useSelected() finds the right hit from the selected
    // row.
    item->setData(ColAddress, Qt::UserRole, index);
    // Columns as wide as their texts, with room to breathe.
    for (int c = 0; c < ColWord; ++c) {
        // ColWord is left out of this loop: as the last column it stretches to fill the width.
        m_results->resizeColumnToContents(c);
        m_results->setColumnWidth(c, m_results->columnWidth(c) + 16);
    }
    // Any hit makes "全部添加" available, even while the scan is still running.
    m_addAllButton->setEnabled(true);
    // The first module found is selected, so Enter or "使用所选" takes it.
    if (!m_results->currentItem())
        m_results->setCurrentItem(item);
}

QString ScanDialog::notFoundText() const
{
    // Say how to look wider: the other settings, the whole address range.
    const bool fullRange = m_fromAddress->value() == scan::kScanFirstAddress && m_toAddress->value() == scan::kScanLastAddress;
    // fullRange reads the boxes, which are locked during a scan, so they still hold the range that
    // was scanned.
    if (m_scanner.addressesOnly())
        return fullRange ? tr("未找到模块。请检查网关、网关与模块之间的接线和模块的电源。")
                         : tr("未找到模块。可把地址范围设为 1 到 247，再扫描一次。");
    const bool allSettings = m_allSettings->isChecked();
    // Advice widens one step at a time. A narrowed range without the other settings ticked
    // suggests both steps, and with both already done only wiring, power and the port are left to
    // check.
    if (!allSettings && !fullRange)
        return tr("未找到模块。可把地址范围设为 1 到 247，并勾选“再试其余波特率和校验方式”，再扫描一次。");
    if (!allSettings)
        return tr("未找到模块。可勾选“再试其余波特率和校验方式”，再扫描一次。");
    if (!fullRange)
        return tr("未找到模块。可把地址范围设为 1 到 247，再扫描一次。");
    return tr("未找到模块。请检查接线、模块的电源和所选串口。");
}

void ScanDialog::onFinished(bool cancelled)
{
    setRunning(false);
    showCounters();
    // The not-found advice is shown only for a scan that ran to its end. A stopped scan reports
    // how many modules it found, even when that is zero.
    if (!cancelled && m_scanner.hits().isEmpty())
        m_status->setText(notFoundText());
    else
        m_status->setText(tr("找到 %n 个模块", nullptr, int(m_scanner.hits().size())));
    if (!cancelled) {
        // Only a completed scan fills the bar; a stopped one keeps its last value.
        m_progress->setValue(m_progress->maximum());
        m_timeLeft->setText(m_scanner.hits().isEmpty() ? tr("未找到模块") : tr("完成"));
    } else {
        m_timeLeft->setText(tr("已停止"));
    }
}

void ScanDialog::onSelectionChanged() { m_useButton->setEnabled(!m_results->selectedItems().isEmpty()); }

void ScanDialog::useSelected()
{
    const QList<QTreeWidgetItem*> selected = m_results->selectedItems();
    if (selected.isEmpty())
        return;
    // The row's stored index is checked against the hits before it is used.
    const int index = selected.first()->data(ColAddress, Qt::UserRole).toInt();
    if (index < 0 || index >= m_scanner.hits().size())
        return;
    const scan::ScanHit& hit = m_scanner.hits().at(index);
    // The scan is cancelled before accepting, so it does not keep running after the dialog closes.
    m_scanner.cancel();
    // ScanChoice carries the hit's port, rate and parity positions and its address.
    m_chosen = ScanChoice{hit.portPosition, hit.baudPosition, hit.parityPosition, hit.address};
    accept();
}

void ScanDialog::addAll()
{
    const QList<scan::ScanHit>& hits = m_scanner.hits();
    if (hits.isEmpty())
        return;
    // One line, one setting: modules found at another rate or parity cannot be sampled beside
    // the first one.
    const scan::ScanHit& first = hits.first();
    m_addedAll.clear();
    // Only hits on the first hit's port, rate and parity are taken, and each address only once.
    // Two hits at address 5, one with the first hit's settings and one at another rate, give 5
    // once.
    for (const scan::ScanHit& hit : hits) {
        const auto address = static_cast<uint8_t>(hit.address);
        if (hit.portPosition == first.portPosition && hit.baudPosition == first.baudPosition
            && hit.parityPosition == first.parityPosition
            && std::find(m_addedAll.begin(), m_addedAll.end(), address) == m_addedAll.end())
            m_addedAll.push_back(address);
    }
    m_scanner.cancel();
    // m_chosen carries the first hit's line settings, which every address in m_addedAll shares.
    m_chosen = ScanChoice{first.portPosition, first.baudPosition, first.parityPosition, first.address};
    accept();
}

} // namespace velt::windows
