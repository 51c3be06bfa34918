/* A Windows host that survives a failed conversion, as docs/hosts.md shows it:
 * it runs kestrin.exe for each conversion, which removes the output of a
 * failed run itself. Converts the file named first into the file named
 * second with the kestrin.exe beside the host. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

/* 0 when kestrin converted in into out. The paths are quoted for the
 * child's command line; one that ends in a backslash or holds a quote
 * needs more care. */
static int convert_with_kestrin(const char *kestrin, const char *in, const char *out) {
    char command[3 * MAX_PATH + 16];
    STARTUPINFOA startup;
    PROCESS_INFORMATION child;
    DWORD status = 1;
    if (strlen(kestrin) + strlen(in) + strlen(out) + 16 > sizeof command) return -1;
    sprintf(command, "\"%s\" -q \"%s\" \"%s\"", kestrin, in, out);
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    /* Inherited handles give the child the host's standard error. */
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) return -1;
    WaitForSingleObject(child.hProcess, INFINITE);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return status == 0 ? 0 : -1;
}

int main(int argc, char **argv) {
    if (argc != 3) {
        fputs("usage: kestrin_host INPUT OUTPUT\n", stderr);
        return 2;
    }
    printf("host: %s\n", convert_with_kestrin("kestrin.exe", argv[1], argv[2]) == 0 ? "converted" : "failed");
    return 0;
}
