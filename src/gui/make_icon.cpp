// Writes the program icon (drawn by the program's picture code) as a PNG:
//   quorvane-icon FILE.png [SIZE]
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <cstdlib>

#include "gui/pictures.h"

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: quorvane-icon FILE.png [SIZE]\n");
        return 2;
    }
    const int size = argc > 2 ? std::atoi(argv[2]) : 256;
    return quorvane::gui::program_icon(size).save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
