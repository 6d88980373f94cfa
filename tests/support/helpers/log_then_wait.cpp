// Child process of the log kill test: opens the log file given as its argument, logs one line,
// prints "logged" and then idles in its event loop until it is killed. It never flushes or closes
// the log.
#include "utils/log_file.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    using namespace quorvane;
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: log_then_wait LOG_FILE MESSAGE\n");
        return 2;
    }
    QTimer::singleShot(0, [path = QString::fromLocal8Bit(argv[1]), message = QString::fromLocal8Bit(argv[2])] {
        LogFileWriter::init(path);
        writeLog(message, QStringLiteral("test"));
        std::puts("logged");
        std::fflush(stdout);
    });
    return app.exec();
}
