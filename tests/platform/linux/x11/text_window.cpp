// A window with one text view for the paste tests. Its text is written to the
// file named by the first argument each time it changes, and once when the
// window first gets the focus, so a test knows when it can type.
#include <gtk/gtk.h>

namespace {

const char* out_path = nullptr;

void save(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    g_file_set_contents(out_path, text, -1, nullptr);  // atomic: written aside, then renamed
    g_free(text);
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer buffer) {
    save(GTK_TEXT_BUFFER(buffer));
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc != 2) return 2;
    out_path = argv[1];
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view = gtk_text_view_new();
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(buffer, "changed", G_CALLBACK(save), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), buffer);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(view);
    gtk_main();
    return 0;
}
