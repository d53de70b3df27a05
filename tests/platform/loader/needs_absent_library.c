/* A program that imports a DLL Windows cannot find: it never starts. */
__declspec(dllimport) int AbsentLibraryAnswer(void);
int main(void) { return AbsentLibraryAnswer(); }
