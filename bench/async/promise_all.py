# asyncio.gather of 1,000 asyncio.sleep(0).
import asyncio
import time


async def main():
    start = time.perf_counter()
    out = await asyncio.gather(*[asyncio.sleep(0) for _ in range(1000)])
    return time.perf_counter() - start, out


if __name__ == "__main__":
    took, out = asyncio.run(main())
    print(f"{int(took * 1000000)} {len(out)}")
