/* The bytes of the display module (upravlo_display.so), carried inside the
   program: pm_display_module_start to pm_display_module_end, read-only. The
   build names the module's file in UPRAVLO_DISPLAY_MODULE. */
        .section .rodata.pm_display_module, "a"
        .balign 16
        .globl pm_display_module_start
        .globl pm_display_module_end
        .hidden pm_display_module_start
        .hidden pm_display_module_end
pm_display_module_start:
        .incbin UPRAVLO_DISPLAY_MODULE
pm_display_module_end:
        .section .note.GNU-stack, "", %progbits
