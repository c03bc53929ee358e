/*
 * Runs the program; InitInstance's result becomes the process exit status.
 */
#include "app/veltapp.h"

int main(int argc, char** argv)
{
    CVELTApp app(argc, argv);
    return app.InitInstance();
}
