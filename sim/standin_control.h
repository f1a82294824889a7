/* The stand-in hidapi (libpmsim-hidapi.so; hidapi.dll on Windows) exports hidapi's functions
 * over virtual controller units that live in the calling process, and these functions beside
 * them, through which a program that loaded it changes its units while they are attached.
 *
 * Units are numbered from 0 in the order PMSIM_OPTIONS describes them. Each function returns
 * -1 for a unit that does not exist; texts are NUL-terminated.
 */
#ifndef PMSIM_STANDIN_CONTROL_H
#define PMSIM_STANDIN_CONTROL_H

#ifdef __cplusplus
extern "C" {
#endif

/* The number of units. */
int pmsim_unit_count(void);

/* Applies pmsim's unit settings ("--delay 1 --power -10", no --units) on top of the unit's
 * present ones; they take effect with the next command the unit receives. A serial number
 * set here shows in later enumerations. 0, or -1 with the reason on standard error. */
int pmsim_configure(int unit, const char* options);

/* Appends answers to the unit's script (see standin_script.h for the lines). Each command
 * the unit receives takes the next scripted answer, in place of the model's own, until the
 * script is used up. 0, or -1 with the reason on standard error (nothing is appended then). */
int pmsim_script(int unit, const char* script);

/* How many commands the unit has received. */
long long pmsim_command_count(int unit);

/* Copies the 64 bytes of a command the unit received, `age` commands back from the latest
 * (0: the latest; the last 16 are kept), into out. 64, or -1 when there is no such command. */
int pmsim_command(int unit, int age, unsigned char out[64]);

#ifdef __cplusplus
}
#endif

#endif
