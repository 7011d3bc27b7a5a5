// Times appending paths one by one through the file list's append operation,
// with the list shown in a window as the program shows it.
#include "app/list_control.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;

    QWidget window;
    window.resize(536, 445);
    const std::unique_ptr<app::ListControl> list = app::CreateListView1(&window);
    list->addColumnHeader(QStringLiteral("JPG File(s)"));
    list->widget()->setGeometry(8, 8, 520, 169);
    window.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        list->append(QStringLiteral("/home/user/Pictures/2024/holiday/IMG_%1.jpg")
                         .arg(i, 6, 10, QLatin1Char('0')));
    }
    const qint64 appendMs = timer.elapsed();
    QApplication::processEvents();
    const qint64 shownMs = timer.elapsed();
    std::printf("appended %d paths: %lld ms; shown after %lld ms\n", count,
                static_cast<long long>(appendMs), static_cast<long long>(shownMs));
    return list->itemCount() == count ? 0 : 1;
}
