/* A DLL that is built but never put where its user can find it. */
__declspec(dllexport) int AbsentLibraryAnswer(void) { return 42; }
