// Renders kavo's icon from its SVG into hicolor sizes: RenderIcons SVG OUTFOLDER N... writes
// OUTFOLDER/NxN/apps/kavo.png for every size N.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

// The SVG is read again for each size, so the reader renders it at that size instead of scaling
// one bitmap. Exits with 2 when fewer than three arguments follow the program name, and with 1 at
// the first size that fails.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: RenderIcons SVG OUTFOLDER SIZE...\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        // atoi gives 0 for a non-number, which the size check below rejects; for example, "48"
        // writes OUTFOLDER/48x48/apps/kavo.png.
        const int size = std::atoi(argv[i]);
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        reader.setScaledSize(QSize(size, size));
        const QImage image = reader.read();
        const QString folder = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        if (size <= 0 || image.isNull() || !QDir().mkpath(folder) ||
            !image.convertToFormat(QImage::Format_ARGB32).save(folder + QStringLiteral("/kavo.png"))) {
            std::fprintf(stderr, "RenderIcons: cannot render %s at %d px: %s\n", argv[1], size,
                         qPrintable(reader.errorString()));
            return 1;
        }
    }
    return 0;
}
