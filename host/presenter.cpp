// The OpenGL 3.3 presenter and the post-process shaders (see presenter.h).
#include "host/presenter.h"

#include "host/alert.h"
#include "host/window.h"

#include <SDL.h>
#include <GL/gl.h>
#include <GL/glext.h>
#include <stdio.h>
#include <string.h>

// Draws a window's bitmap through OpenGL 3.3 as one textured quad, with a replaceable fragment
// shader doing the post-processing. window_gl_init must run first: it makes the context, looks up
// the GL functions, then creates the quad, the default program and the texture. After that
// window_present uploads the pixels and draws them, and window_build_fx may swap the program
// between frames. Object names, uniform locations and shader parameters live in the window's
// window_state, while the looked-up function pointers are shared by the whole process.
// window_gl_free undoes the set-up.
const char presenter_vertex_shader[] =
    "#version 330 core\n"
    "layout (location = 0) in vec2 pos_in;layout (location = 1) in vec2 uv_in;out vec2 uv;"
    "uniform mat4 model;uniform mat4 projection;"
    "void main(){   uv = uv_in;   gl_Position = projection * model * vec4(pos_in, 0.0, 1.0);}";

// The #version line has to come first in a shader, so this header goes ahead of the effect text.
// fxShader is declared here without a body and main calls it; a text that does not define it fails
// at link time. The final newline lets the effect text begin on a line of its own.
const char presenter_fragment_header[] =
    "#version 330 core\n"
    "in vec2 uv;out vec4 color;uniform sampler2D image;uniform vec4 parameters;uniform vec4 parameters2;"
    "void fxShader(out vec4 color, in vec2 coord);void main(){   fxShader(color, uv);}\n";

// With 256 texels and coord.x 0.3 the position is 76.8: parameters.x 0 samples the texel centre
// 76.5, and 1 samples 76.8 and blends neighbours. At parameters.z 1 the brightness factor falls
// from 2 at the top of a texel row to 0 at its bottom; at 0 it is 0.5 * 2 = 1. At parameters.w 0
// the picture is flat grey, at 1 unchanged.
const char presenter_fx_default[] =
    "void fxShader(out vec4 color, in vec2 coord) {\n"
    "    vec2 size = vec2(textureSize(image, 0));\n"
    "    vec2 p = mix(floor(coord * size) + 0.5, coord * size, parameters.xy) / size;\n"
    "    vec4 c = texture(image, p);\n"
    "    c.rgb *= mix(0.5, 1.0 - fract(coord.y * size.y), parameters.z) * 2.0;\n"
    "    color = vec4(mix(vec3(0.5), c.rgb, parameters.w), 1.0);\n"
    "}\n";

const char presenter_fx_plain[] =
    "void fxShader(out vec4 color, in vec2 coord) {\n"
    "    vec2 size = vec2(textureSize(image, 0));\n"
    "    vec2 p = mix(floor(coord * size) + 0.5, coord * size, parameters2.y) / size;\n"
    "    color = vec4(texture(image, p).rgb * parameters2.x, 1.0);\n"
    "}\n";

// The bend grows with the other axis: the middle of an edge stays put, while a corner moves from 1
// to about 1.015, which is 1.007 in texture terms, and the edge fade turns it black. Sharpness
// runs from 0.3 to 1.2 as parameters2.y goes from 0 to 1, so it overshoots the free position at
// the top. The dark band is 0.03 of the height and climbs the picture once per 12.5 units of
// parameters.x.
const char presenter_fx_crt[] =
    "void fxShader(out vec4 color, in vec2 coord) {\n"
    "    vec2 size = vec2(textureSize(image, 0));\n"
    "    vec2 c = coord * 2.0 - 1.0;\n"
    "    vec2 bend = c.yx / 8.2;\n"
    "    c = c + c * bend * bend;\n"
    "    c = c * 0.5 + 0.5;\n"
    "    vec2 e = smoothstep(vec2(0.0), vec2(0.01), c) * (1.0 - smoothstep(vec2(0.99), vec2(1.0), c));\n"
    "    c = mix(floor(c * size) + 0.5, c * size, 0.3 + 0.9 * parameters2.y) / size;\n"
    "    const float a = 0.15;\n"
    "    vec3 rgb;\n"
    "    rgb.r = texture(image, c).r;\n"
    "    rgb.g = texture(image, (c - 0.5) / (1.0 + a / 80.0) + 0.5).g;\n"
    "    rgb.b = texture(image, vec2(c.x + a / 320.0, c.y)).b;\n"
    "    rgb *= parameters2.x;\n"
    "    float t = mod(parameters.x / -12.5, 1.0) - coord.y;\n"
    "    if (t > 0.0 && t < 0.03) rgb -= vec3(t);\n"
    "    rgb *= e.x * e.y;\n"
    "    color = vec4(rgb, 1.0);\n"
    "}\n";

double window_clear_rgba[4] = {0.0, 0.0, 0.0, 1.0};

// --- GL entry points beyond 1.1, looked up once through SDL -----------------

#define PRESENTER_GL_FUNCTIONS(X)                                   \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                      \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                            \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                            \
    X(PFNGLBUFFERDATAPROC, glBufferData)                            \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                      \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                  \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                  \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)            \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)  \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)          \
    X(PFNGLCREATESHADERPROC, glCreateShader)                        \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                        \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                      \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                          \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                        \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                      \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                        \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                          \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                        \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)              \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                      \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                            \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)            \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                              \
    X(PFNGLUNIFORM4FVPROC, glUniform4fv)                            \
    X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)

// Expands the list into one static pointer per function. The presenter_ prefix keeps these
// variables apart from prototypes of the same names that the GL headers may declare.
#define PRESENTER_GL_DECLARE(type, name) static type presenter_##name;
PRESENTER_GL_FUNCTIONS(PRESENTER_GL_DECLARE)

static int presenter_gl_loaded;

// Needs a current context, since some platforms resolve GL functions per context; window_gl_init
// calls it after activation. The flag is set when every lookup succeeded, so later windows reuse
// the pointers, and after a miss the next call looks them all up again.
static int presenter_gl_load(void)
{
    if (presenter_gl_loaded)
        return 1;
    int ok = 1;
// #name turns the list entry into the string to look up, for example "glCreateShader" for
// presenter_glCreateShader. A missing function clears ok but does not stop the remaining lookups.
#define PRESENTER_GL_LOAD(type, name)                                   \
    presenter_##name = (type)SDL_GL_GetProcAddress(#name);              \
    if (!presenter_##name)                                              \
        ok = 0;
    PRESENTER_GL_FUNCTIONS(PRESENTER_GL_LOAD)
    presenter_gl_loaded = ok;
    return ok;
}

// --- building programs ----------------------------------------------------------

enum { PRESENTER_LOG_MAX = 2048 };

// Compiles one shader from its strings; 0 with the log in `log` on failure.
static GLuint presenter_compile(GLenum kind, int count, const char *const *texts, const GLint *lengths, char *log)
{
    GLuint shader = presenter_glCreateShader(kind);
    // A NULL lengths array tells GL that each string ends at its terminator; the vertex shader is
    // passed that way.
    presenter_glShaderSource(shader, count, texts, lengths);
    presenter_glCompileShader(shader);
    GLint ok = 0;
    presenter_glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log has to be read before the shader is deleted, because it belongs to the shader
        // object. The caller's buffer must hold at least PRESENTER_LOG_MAX bytes, terminator
        // included.
        presenter_glGetShaderInfoLog(shader, PRESENTER_LOG_MAX, NULL, log);
        presenter_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The finished program, or 0 with the message in `message`.
static GLuint presenter_program(const char *text, int length, char *message, size_t message_size)
{
    // Starts as an empty string so that the messages below can print it even if the driver writes
    // no log.
    char log[PRESENTER_LOG_MAX + 1] = "";
    const char *vs[1] = {presenter_vertex_shader};
    GLuint vertex = presenter_compile(GL_VERTEX_SHADER, 1, vs, NULL, log);
    if (!vertex) {
        snprintf(message, message_size, "shader compile error : %s\n", log);
        return 0;
    }
    const char *fs[2] = {presenter_fragment_header, text};
    // Explicit lengths let the effect text come from a buffer without a terminator. GL joins both
    // strings into one source, header first.
    GLint lengths[2] = {(GLint)strlen(presenter_fragment_header), (GLint)length};
    GLuint fragment = presenter_compile(GL_FRAGMENT_SHADER, 2, fs, lengths, log);
    if (!fragment) {
        presenter_glDeleteShader(vertex);
        snprintf(message, message_size, "shader compile error : %s\n", log);
        return 0;
    }
    GLuint program = presenter_glCreateProgram();
    presenter_glAttachShader(program, vertex);
    presenter_glAttachShader(program, fragment);
    presenter_glLinkProgram(program);
    // Attached shaders are only marked for deletion here and go away with the program, so from now
    // on deleting the program is the whole clean-up, also when linking failed.
    presenter_glDeleteShader(vertex);
    presenter_glDeleteShader(fragment);
    GLint ok = 0;
    presenter_glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        presenter_glGetProgramInfoLog(program, PRESENTER_LOG_MAX, NULL, log);
        presenter_glDeleteProgram(program);
        snprintf(message, message_size, "shader link error : %s\n", log);
        return 0;
    }
    return program;
}

static void presenter_check(Tigr *window, const char *doing)
{
    // GL keeps an error until it is asked for, so this can report any call since the previous
    // check. The text in doing names the stage, not the exact call.
    GLenum e = glGetError();
    if (e != GL_NO_ERROR)
        window_fatal(NULL, "got GL error %x when doing %s\n", (unsigned)e, doing);
}

int window_build_fx(Tigr *window, const char *text, int length)
{
    window_state *ws = window_get(window);
    if (!text)
        return 0;
    if (length < 0)
        length = (int)strlen(text);
    // The extra 64 bytes leave room for the prefix, the newline and the terminator around a log of
    // full length.
    char message[PRESENTER_LOG_MAX + 64];
    GLuint program = presenter_program(text, length, message, sizeof message);
    if (!program) {
        // Without any program there is nothing to keep: the built-in default
        // failing is a broken driver.
        if (!ws->fx_program)
            window_fatal(NULL, "%s", message);
        alert("Warning", message);
        return 0;
    }
    // The old program is deleted only once its replacement has linked, so a failed build leaves
    // fx_program and its uniform locations usable.
    if (ws->fx_program)
        presenter_glDeleteProgram(ws->fx_program);
    ws->fx_program = program;
    // Locations belong to one program and must be fetched again after each build. A uniform that
    // the effect does not use, such as parameters in the plain text, gets -1, and GL silently
    // ignores values set at -1.
    ws->u_projection = presenter_glGetUniformLocation(program, "projection");
    ws->u_model = presenter_glGetUniformLocation(program, "model");
    ws->u_parameters = presenter_glGetUniformLocation(program, "parameters");
    ws->u_parameters2 = presenter_glGetUniformLocation(program, "parameters2");
    // glUniform1i acts on the program in use, so this must come before it. The sampler is set to
    // unit 0, the unit window_present binds the frame texture to, and the program keeps that
    // value.
    presenter_glUseProgram(program);
    presenter_glUniform1i(presenter_glGetUniformLocation(program, "image"), 0);
    return 1;
}

// --- context and objects ----------------------------------------------------------

void window_gl_init(Tigr *window)
{
    window_state *ws = window_get(window);
    SDL_Window *sdl = (SDL_Window *)window->handle;
    SDL_GLContext context = SDL_GL_CreateContext(sdl);
    if (!context)
        window_fatal(window, "Cannot create OpenGL context.\n");
    ws->gl_context = context;
    if (SDL_GL_MakeCurrent(sdl, context) != 0)
        window_fatal(window, "Cannot activate OpenGL context.\n");
    int major = 0, minor = 0, profile = 0;
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
    SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
    // The version becomes one number: 3.3 gives 33 and passes, 3.2 gives 32 and is refused. A
    // profile without the core bit is refused too, and the functions are looked up last, once the
    // other tests have passed.
    if (major * 10 + minor < 33 || !(profile & SDL_GL_CONTEXT_PROFILE_CORE) || !presenter_gl_load())
        window_fatal(window, "Cannot create OpenGL context.\n");

    // Two triangles over the unit square; the texture coordinate equals the
    // position (both attributes read the first two floats of each vertex).
    static const float quad[6][4] = {
        {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0},
        {0, 1, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0},
    };
    // A core profile cannot draw without a vertex array. It records the attribute set-up below, so
    // window_present needs to bind just this object before drawing.
    presenter_glGenVertexArrays(1, &ws->vertex_array);
    presenter_glBindVertexArray(ws->vertex_array);
    presenter_glGenBuffers(1, &ws->vertex_buffer);
    presenter_glBindBuffer(GL_ARRAY_BUFFER, ws->vertex_buffer);
    presenter_glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    presenter_glEnableVertexAttribArray(0);
    // The stride of 16 bytes is one row of four floats; the last two floats of a row are skipped.
    presenter_glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, (void *)0);
    presenter_glEnableVertexAttribArray(1);
    presenter_glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, (void *)0);

    // No earlier program exists at this point, so a failure here is fatal, and window_present can
    // count on having a program.
    window_build_fx(window, presenter_fx_default, -1);

    glGenTextures(1, &ws->frame_texture);
    glBindTexture(GL_TEXTURE_2D, ws->frame_texture);
    // The default minifying filter expects mipmaps, and without them the texture would be
    // incomplete. Linear filtering still gives hard pixels when a shader samples exact texel
    // centres, so the effect text decides how soft the picture is.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Free sampling at the picture's edge must not pull in the opposite edge.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Zero matches no real bitmap size, so the first present allocates the texture storage.
    ws->tex_w = ws->tex_h = 0;
    presenter_check(window, "initialization");
}

void window_present(Tigr *window, int w, int h)
{
    window_state *ws = window_get(window);
    // A client area without pixels has nothing to show, and the projection below divides by both
    // sizes.
    if (w <= 0 || h <= 0)
        return;
    glViewport(0, 0, w, h);
    // The colour is read on each call, so a change to window_clear_rgba shows at the next present.
    glClearColor((float)window_clear_rgba[0], (float)window_clear_rgba[1], (float)window_clear_rgba[2],
                 (float)window_clear_rgba[3]);
    glClear(GL_COLOR_BUFFER_BIT);

    presenter_glActiveTexture(GL_TEXTURE0);
    presenter_glBindVertexArray(ws->vertex_array);
    presenter_glUseProgram(ws->fx_program);
    // Client pixels (y down) to clip space.
    const float projection[16] = {
        2.0f / (float)w, 0, 0, 0,
        0, -2.0f / (float)h, 0, 0,
        0, 0, 1, 0,
        -1, 1, 0, 1,
    };
    // GL_FALSE means column order, so each written row is a matrix column and the last one holds
    // the translation. With w 640, x 0 maps to -1 and x 640 to 1; y 0 maps to 1, the top, and y h
    // to -1.
    presenter_glUniformMatrix4fv(ws->u_projection, 1, GL_FALSE, projection);
    presenter_glUniform4fv(ws->u_parameters, 1, &ws->fx[0]);
    presenter_glUniform4fv(ws->u_parameters2, 1, &ws->fx[4]);
    glDisable(GL_BLEND);

    glBindTexture(GL_TEXTURE_2D, ws->frame_texture);
    // The unpack settings belong to the context and may have been changed elsewhere. These values
    // say that the bitmap's rows follow each other without gaps.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // An empty bitmap is neither uploaded nor drawn, and the cleared background remains.
    if (window->w > 0 && window->h > 0) {
        // At an unchanged size the pixels go into the existing storage; otherwise the storage is
        // allocated anew and its size remembered for the next frame.
        if (window->w == ws->tex_w && window->h == ws->tex_h) {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, window->w, window->h, GL_RGBA, GL_UNSIGNED_BYTE, window->pix);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, window->w, window->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, window->pix);
            ws->tex_w = window->w;
            ws->tex_h = window->h;
        }
        const float model[16] = {
            (float)(ws->x1 - ws->x0), 0, 0, 0,
            0, (float)(ws->y1 - ws->y0), 0, 0,
            0, 0, 1, 0,
            (float)ws->x0, (float)ws->y0, 0, 1,
        };
        // The model matrix stretches the unit square over the bitmap's rectangle. With x0 40 and
        // x1 600 the scale is 560, so the corners land at 40 and 600.
        presenter_glUniformMatrix4fv(ws->u_model, 1, GL_FALSE, model);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    presenter_check(window, "present");
}

void window_gl_free(Tigr *window)
{
    window_state *ws = window_get(window);
    SDL_Window *sdl = (SDL_Window *)window->handle;
    // Without a context there is nothing to release, which also makes a second call harmless.
    if (!ws->gl_context)
        return;
    // Deletions act on the current context, so with several windows this one's must be made
    // current first or another window's objects would be hit.
    if (SDL_GL_MakeCurrent(sdl, (SDL_GLContext)ws->gl_context) != 0)
        window_fatal(window, "Cannot activate OpenGL context.\n");
    if (ws->frame_texture)
        glDeleteTextures(1, &ws->frame_texture);
    if (ws->fx_program)
        presenter_glDeleteProgram(ws->fx_program);
    if (ws->vertex_buffer)
        presenter_glDeleteBuffers(1, &ws->vertex_buffer);
    if (ws->vertex_array)
        presenter_glDeleteVertexArrays(1, &ws->vertex_array);
    ws->frame_texture = ws->fx_program = ws->vertex_buffer = ws->vertex_array = 0;
    // Has to happen while the context is still current, since glGetError needs one.
    presenter_check(window, "destroy");
    SDL_GL_MakeCurrent(sdl, NULL);
    SDL_GL_DeleteContext((SDL_GLContext)ws->gl_context);
    ws->gl_context = NULL;
}
