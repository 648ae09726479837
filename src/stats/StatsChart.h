#pragma once

#include <QChartView>
#include <QStringList>
#include <QVector>

// One chart of the statistics window: bars of one or more series over named categories, with
// the program's font (Chinese captions show as in every other window). Its pop-up menu saves
// it as a PNG picture or a PDF page.
class StatsChart : public QChartView
{
    Q_OBJECT
public:
    struct Series {
        QString name;
        QVector<double> values;
    };
    explicit StatsChart(const QString &title, QWidget *parent = nullptr);

    void setBars(const QStringList &categories, const QVector<Series> &series);
    // Saves the chart as it is shown; the format follows the file's name (.png or .pdf).
    // Throws OutputError.
    void saveTo(const QString &path);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void askAndSave(const QString &filter, const QString &suffix);
    QString m_title;
};
