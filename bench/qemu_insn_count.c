/* Counts the guest instructions a process executes under qemu's user-mode
 * emulator, for bench/cross_instructions.sh: a plugin that qemu loads with
 *
 *   qemu-ARCH -plugin ./qemu_insn_count.so -d plugin [-D LOG] PROGRAM ARG...
 *
 * and that writes one line at the process's exit, to qemu's log (LOG, else
 * standard error):
 *
 *   guest instructions: N
 *
 * When qemu translates a block of guest code, the plugin adds to that
 * block's code an inline add of its number of instructions to one counter,
 * so each run of the block counts its instructions without a call out of
 * the generated code.  A block is a straight run that ends at a branch or
 * a system call and is entered only at its top, so N is every instruction
 * executed, the same on every run of the same program on the same input
 * (a block left midway by a fault would count whole; the tool takes none).
 * The counter is one for all threads and is not added to atomically: the
 * tool it counts runs one thread.
 *
 * Debian ships no header of qemu's plugin interface, so the little of it
 * used here is declared below, as qemu 7.2 (Debian 12's) has it: interface
 * version 1, which that qemu checks against the exported
 * qemu_plugin_version when it loads the plugin.  Build it with
 *
 *   cc -shared -fPIC -O2 -o qemu_insn_count.so bench/qemu_insn_count.c
 *
 * and run it with the dynamically linked emulators (Debian's qemu-user);
 * the static ones (qemu-user-static) cannot load a plugin.
 */
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* qemu's plugin interface, version 1 (qemu 7.2). */
typedef uint64_t qemu_plugin_id_t;
struct qemu_info_t; /* what qemu tells the plugin of itself; not read here */
struct qemu_plugin_tb;
enum qemu_plugin_op { QEMU_PLUGIN_INLINE_ADD_U64 };
typedef void (*qemu_plugin_vcpu_tb_trans_cb_t)(qemu_plugin_id_t id, struct qemu_plugin_tb* tb);
typedef void (*qemu_plugin_udata_cb_t)(qemu_plugin_id_t id, void* userdata);
void qemu_plugin_register_vcpu_tb_trans_cb(qemu_plugin_id_t id, qemu_plugin_vcpu_tb_trans_cb_t cb);
size_t qemu_plugin_tb_n_insns(const struct qemu_plugin_tb* tb);
void qemu_plugin_register_vcpu_tb_exec_inline(struct qemu_plugin_tb* tb, enum qemu_plugin_op op,
                                              void* ptr, uint64_t imm);
void qemu_plugin_register_atexit_cb(qemu_plugin_id_t id, qemu_plugin_udata_cb_t cb, void* userdata);
void qemu_plugin_outs(const char* string);

/* Exported: the interface version this plugin was written against. */
int qemu_plugin_version = 1;

static uint64_t insns;

/* A block just translated: each run of it adds its instructions. */
static void on_translate(qemu_plugin_id_t id, struct qemu_plugin_tb* tb)
{
    (void)id;
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &insns,
                                             qemu_plugin_tb_n_insns(tb));
}

/* At the process's exit: the count, in the line the scripts look for. */
static void report(qemu_plugin_id_t id, void* userdata)
{
    char line[64];
    (void)id;
    (void)userdata;
    snprintf(line, sizeof line, "guest instructions: %" PRIu64 "\n", insns);
    qemu_plugin_outs(line);
}

/* Exported: called once when qemu loads the plugin; takes no arguments. */
int qemu_plugin_install(qemu_plugin_id_t id, const struct qemu_info_t* info, int argc, char** argv)
{
    (void)info;
    (void)argv;
    if (argc != 0)
        return -1;
    qemu_plugin_register_vcpu_tb_trans_cb(id, on_translate);
    qemu_plugin_register_atexit_cb(id, report, NULL);
    return 0;
}
