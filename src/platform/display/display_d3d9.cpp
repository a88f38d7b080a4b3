// Direct3D 9 backend of the display layer: a windowed HAL device on the
// host's window, dynamic X8R8G8B8 textures in the default pool locked with
// the discard flag, StretchRect of a texture rectangle onto the back buffer
// with linear filtering, and presents paced by the vertical retrace
// (D3DPRESENT_INTERVAL_ONE). Placement: the back buffer's size, at the
// screen position of the window's client area.
//
// A linear StretchRect of part of a texture may blend the texels just
// outside the rectangle into the edges of the picture (Wine's does): one
// eye's half would take a seam of the other's. So a rectangle smaller than
// the texture is first copied, texel for texel, into a render-target texture
// of its own size (once per upload of the texture), and that copy is
// stretched whole.
//
// Threads: see display.h. The device is made without multithreading
// support and is used by one thread at a time; ReleaseThread has nothing to
// do here.
#include <d3d9.h>
#include <windows.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/display/display_backends.h"

namespace velmora {
namespace {

template <typename T>
void Release(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

class D3d9Texture : public IDisplayTexture {
 public:
  D3d9Texture(IDirect3DTexture9* texture, int32_t width, int32_t height)
      : texture(texture), width(width), height(height) {}
  ~D3d9Texture() override {
    for (Part& part : parts) Release(part.copy);
    Release(texture);
  }

  bool Lock(DisplayLock* locked) override {
    if (!texture || !locked) return false;
    D3DLOCKED_RECT rect{};
    // Level 0, the whole texture.
    if (FAILED(texture->LockRect(0, &rect, nullptr, D3DLOCK_DISCARD))) return false;
    locked->bits = static_cast<uint8_t*>(rect.pBits);
    locked->pitch = rect.Pitch;
    return true;
  }

  void Unlock() override {
    texture->UnlockRect(0);
    ++version;
  }

  bool IsWhole(const DisplayRect& rect) const {
    return rect.left == 0 && rect.top == 0 && rect.right == width && rect.bottom == height;
  }

  // Level 0 of the render-target copy of rect, up to date with the last
  // upload (the caller releases it); null when it cannot be made.
  IDirect3DSurface9* CopyOf(IDirect3DDevice9* device, const DisplayRect& rect) {
    ++uses;
    Part* part = nullptr;
    for (Part& candidate : parts) {
      if (candidate.rect == rect) part = &candidate;
    }
    if (!part) {
      IDirect3DTexture9* copy = nullptr;
      if (FAILED(device->CreateTexture(UINT(rect.right - rect.left), UINT(rect.bottom - rect.top),
                                       1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                       &copy, nullptr)) ||
          !copy) {
        return nullptr;
      }
      if (parts.size() >= kMaxParts) {
        size_t oldest = 0;
        for (size_t i = 1; i < parts.size(); ++i) {
          if (parts[i].lastUse < parts[oldest].lastUse) oldest = i;
        }
        Release(parts[oldest].copy);
        parts.erase(parts.begin() + std::ptrdiff_t(oldest));
      }
      parts.push_back(Part{rect, copy, version - 1, uses});
      part = &parts.back();
    }
    part->lastUse = uses;
    IDirect3DSurface9* target = nullptr;
    if (FAILED(part->copy->GetSurfaceLevel(0, &target)) || !target) return nullptr;
    if (part->version != version) {
      IDirect3DSurface9* level = nullptr;
      const RECT source{rect.left, rect.top, rect.right, rect.bottom};
      const bool copied =
          SUCCEEDED(texture->GetSurfaceLevel(0, &level)) && level &&
          SUCCEEDED(device->StretchRect(level, &source, target, nullptr, D3DTEXF_POINT));
      Release(level);
      if (!copied) {
        Release(target);
        return nullptr;
      }
      part->version = version;
    }
    return target;
  }

  IDirect3DTexture9* texture;

 private:
  // Two halves in each of the two layouts.
  static constexpr size_t kMaxParts = 4;

  struct Part {
    DisplayRect rect;
    IDirect3DTexture9* copy;
    uint64_t version;
    uint64_t lastUse;
  };

  const int32_t width;
  const int32_t height;
  uint64_t version = 1;  // counts unlocks
  uint64_t uses = 0;
  std::vector<Part> parts;
};

class D3d9Surface : public IDisplaySurface {
 public:
  explicit D3d9Surface(IDirect3DSurface9* surface) : surface(surface) {}
  ~D3d9Surface() override { Release(surface); }

  IDirect3DSurface9* surface;
};

class D3d9Device : public IDisplayDevice {
 public:
  D3d9Device(IDirect3DDevice9* device, HWND window) : device(device), window(window) {}
  ~D3d9Device() override { Release(device); }

  std::unique_ptr<IDisplayTexture> CreateTexture(int32_t width, int32_t height) override {
    if (width <= 0 || height <= 0) return nullptr;
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(device->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_DYNAMIC,
                                     D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr)) ||
        !texture) {
      return nullptr;
    }
    return std::make_unique<D3d9Texture>(texture, width, height);
  }

  std::unique_ptr<IDisplaySurface> GetBackBuffer() override {
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface)) || !surface) {
      return nullptr;
    }
    return std::make_unique<D3d9Surface>(surface);
  }

  void BeginScene() override { device->BeginScene(); }
  void EndScene() override { device->EndScene(); }

  bool StretchRect(IDisplayTexture* source, const DisplayRect& sourceRect,
                   IDisplaySurface* target) override {
    auto* texture = static_cast<D3d9Texture*>(source);
    auto* backBuffer = static_cast<D3d9Surface*>(target);
    if (!texture || !texture->texture || !backBuffer || !backBuffer->surface) return false;
    if (!texture->IsWhole(sourceRect)) {
      IDirect3DSurface9* copy = texture->CopyOf(device, sourceRect);
      if (!copy) return false;
      const HRESULT result =
          device->StretchRect(copy, nullptr, backBuffer->surface, nullptr, D3DTEXF_LINEAR);
      Release(copy);
      return SUCCEEDED(result);
    }
    IDirect3DSurface9* level = nullptr;
    if (FAILED(texture->texture->GetSurfaceLevel(0, &level)) || !level) return false;
    const HRESULT result =
        device->StretchRect(level, nullptr, backBuffer->surface, nullptr, D3DTEXF_LINEAR);
    Release(level);
    return SUCCEEDED(result);
  }

  DisplayResult Present() override {
    const HRESULT result = device->Present(nullptr, nullptr, nullptr, nullptr);
    if (SUCCEEDED(result)) return DisplayResult::kOk;
    if (result == D3DERR_DEVICELOST) return DisplayResult::kDeviceLost;
    return DisplayResult::kFailed;
  }

  DisplayResult TestCooperativeLevel() override {
    const HRESULT result = device->TestCooperativeLevel();
    if (result == D3DERR_DEVICELOST) return DisplayResult::kDeviceLost;
    if (result == D3DERR_DEVICENOTRESET) return DisplayResult::kDeviceNotReset;
    return SUCCEEDED(result) ? DisplayResult::kOk : DisplayResult::kFailed;
  }

  void Unbind() override {
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetRenderTarget(0, nullptr);
    device->SetStreamSource(0, nullptr, 0, 0);
  }

  bool GetPlacement(DisplayPlacement* placement) override {
    if (!placement || !IsWindow(window)) return false;
    IDirect3DSurface9* backBuffer = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) || !backBuffer) {
      return false;
    }
    D3DSURFACE_DESC description{};
    const HRESULT described = backBuffer->GetDesc(&description);
    Release(backBuffer);
    POINT origin{0, 0};
    if (FAILED(described) || !ClientToScreen(window, &origin)) return false;
    *placement = DisplayPlacement{int32_t(origin.x), int32_t(origin.y), int32_t(description.Width),
                                  int32_t(description.Height)};
    return true;
  }

  void ReleaseThread() override {}

 private:
  IDirect3DDevice9* device;
  const HWND window;
};

class D3d9System : public IDisplaySystem {
 public:
  explicit D3d9System(IDirect3D9* direct3D) : direct3D(direct3D) {}
  ~D3d9System() override { Release(direct3D); }

  std::unique_ptr<IDisplayDevice> CreateDevice(uintptr_t window) override {
    const HWND hwnd = reinterpret_cast<HWND>(window);
    if (!hwnd || !IsWindow(hwnd)) return nullptr;
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = 0;  // the window's client size
    parameters.BackBufferHeight = 0;
    parameters.BackBufferFormat = D3DFMT_UNKNOWN;  // the current display format
    parameters.BackBufferCount = 0;                // one back buffer
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.MultiSampleQuality = 0;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = nullptr;  // the focus window
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = FALSE;
    parameters.AutoDepthStencilFormat = D3DFMT_UNKNOWN;
    parameters.Flags = 0;
    parameters.FullScreen_RefreshRateInHz = 0;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
    IDirect3DDevice9* device = nullptr;
    direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hwnd,
                           D3DCREATE_HARDWARE_VERTEXPROCESSING, &parameters, &device);
    if (!device) return nullptr;
    return std::make_unique<D3d9Device>(device, hwnd);
  }

  int32_t GetRefreshRate() override {
    D3DDISPLAYMODE mode{};
    if (FAILED(direct3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode))) return 0;
    return int32_t(mode.RefreshRate);
  }

 private:
  IDirect3D9* direct3D;
};

}  // namespace

std::unique_ptr<IDisplaySystem> CreateD3d9DisplaySystem() {
  IDirect3D9* direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  if (!direct3D) return nullptr;
  return std::make_unique<D3d9System>(direct3D);
}

}  // namespace velmora
