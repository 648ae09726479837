/*
 * Draws grouped bars in a Qt chart view and writes the picture to a PNG or PDF file. The chart
 * object is made once with the widget, and setBars then replaces its bars and axes whenever new
 * figures come. Saving runs from the pop-up menu through askAndSave, which settles the path, to
 * saveTo, which draws into a temporary file and commits it only after the drawing succeeded.
 */
#include "StatsChart.h"

#include "Helpers.h"
#include "OutputFile.h"
#include "Platform.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QValueAxis>

StatsChart::StatsChart(const QString &title, QWidget *parent) : QChartView(parent), m_title(title)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    chart->setTitleFont(font());
    chart->legend()->setFont(font());
    chart->setAnimationOptions(QChart::NoAnimation);
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
}

void StatsChart::setBars(const QStringList &categories, const QVector<Series> &series)
{
    QChart *c = chart();
    c->removeAllSeries();
    // Removing the series leaves the axes in the chart, so without this loop old axes would stay
    // beside the new ones at every refill.
    for (QAbstractAxis *axis : c->axes())
        c->removeAxis(axis);
    auto *bars = new QBarSeries;
    double highest = 0;
    for (const Series &s : series) {
        auto *set = new QBarSet(s.name);
        for (double v : s.values) {
            *set << v;
            highest = std::max(highest, v);
        }
        bars->append(set);
    }
    bars->setLabelsVisible(true);
    c->addSeries(bars);
    auto *x = new QBarCategoryAxis;
    x->append(categories);
    x->setLabelsFont(font());
    c->addAxis(x, Qt::AlignBottom);
    // An axis can be attached only when the series and the axis both belong to the chart, hence
    // addSeries and addAxis first.
    bars->attachAxis(x);
    auto *y = new QValueAxis;
    // The extra 15% leaves room for the value labels above the bars: a highest value of 20 gives
    // 23 before rounding. Small or empty data gets 0 to 4, so that the whole-number labels do not
    // repeat.
    y->setRange(0, highest < 4 ? 4 : highest * 1.15);
    y->applyNiceNumbers();
    y->setLabelFormat(QStringLiteral("%d"));
    y->setLabelsFont(font());
    c->addAxis(y, Qt::AlignLeft);
    bars->attachAxis(y);
    c->legend()->setVisible(series.size() > 1);
}

void StatsChart::saveTo(const QString &path)
{
    OutputFile file(path);
    bool written = false;
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        QPdfWriter pdf(file.temporaryPath());
        pdf.setTitle(m_title);
        pdf.setPageOrientation(QPageLayout::Landscape);
        QPainter painter;
        if (painter.begin(&pdf)) {
            render(&painter);
            // The painter must end before the commit below, since that completes the PDF; a
            // failure here counts as not written.
            written = painter.end();
        }
    } else {
        // The format is named outright, so it does not depend on how the temporary file is called.
        written = grab().save(file.temporaryPath(), "PNG");
    }
    if (!written)
        throw OutputError(QStringLiteral("无法写入文件“%1”。").arg(QDir::toNativeSeparators(path)));
    file.commit();
}

void StatsChart::contextMenuEvent(QContextMenuEvent *event)
{
    // popup returns at once, so the menu must outlive this method; it deletes itself when it
    // closes.
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("保存为图片(PNG)…"), this,
                    [this] { askAndSave(QStringLiteral("PNG 图片 (*.png)"), QStringLiteral(".png")); })
        ->setObjectName(QStringLiteral("mnu_SavePng"));
    menu->addAction(QStringLiteral("保存为 PDF…"), this,
                    [this] { askAndSave(QStringLiteral("PDF 文件 (*.pdf)"), QStringLiteral(".pdf")); })
        ->setObjectName(QStringLiteral("mnu_SavePdf"));
    menu->popup(event->globalPos());
}

void StatsChart::askAndSave(const QString &filter, const QString &suffix)
{
    QString path = platform().saveFileDialog(QStringLiteral("保存图表"), m_title + suffix, {filter});
    if (path.isEmpty())
        return;
    // saveTo picks the format by the ending, so the chosen one must be there: "a.png" saved as PDF
    // becomes "a.png.pdf".
    if (!path.endsWith(suffix, Qt::CaseInsensitive))
        path += suffix;
    try {
        saveTo(path);
        AppMsgBox(QStringLiteral("图表已保存到“%1”。").arg(QDir::toNativeSeparators(path)), MsgInformation);
    } catch (const OutputError &error) {
        ReportError(QStringLiteral("保存图表"), error.message());
    }
}
