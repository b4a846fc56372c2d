#include "ui/gorva_app.hpp"

int main(int argc, char** argv) {
    gorva::ui::CGorvaApp app(argc, argv);
    return app.run();
}
